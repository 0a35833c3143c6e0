#pragma once

#include <QObject>
#include <QString>
#include <functional>

// The installer of the Android build. Nothing on the desktop starts it, so it stays idle: not
// busy, no progress, no stage. It exists so the version row has the service it is built with and
// the force page's progress line reads the same values on every platform.
class AndroidApkUpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString stageKey READ stageKey NOTIFY changed)
public:
    explicit AndroidApkUpdateService(QObject *parent = nullptr)
        : QObject(parent)
    { }

    bool busy() const { return false; }
    double progress() const { return 0.0; }
    QString stageKey() const { return {}; }

    // The translated stage, then " NN%" once there is progress; empty without a stage.
    static QString progressLabel(const QString &stageKey, double progress,
        const std::function<QString(const QString &)> &translate);

Q_SIGNALS:
    void changed();
};
