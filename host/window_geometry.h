#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWindow>

// Keeps the main window's frame in QSettings under "MainWindow": restored at start (never
// smaller than the minimum, and back on a screen when the saved place is off every screen),
// saved shortly after each move or resize and when the keeper goes away.
class WindowGeometry : public QObject {
    Q_OBJECT
public:
    static inline const QString settingsKey = QStringLiteral("MainWindow/geometry");
    static constexpr QSize minimumSize { 360, 600 };
    static constexpr QSize preferredSize { 1280, 800 };

    // iniPath empty: the application's own QSettings.
    explicit WindowGeometry(QWindow *window, const QString &iniPath = {}, QObject *parent = nullptr);
    ~WindowGeometry() override;

    void restore();
    void save();

    // Fits a saved frame to the minimum size and the available screen areas.
    static QRect fitted(const QRect &saved, const QList<QRect> &screens, const QSize &minimum);
    // The frame of a first start: the preferred size where the screen's available area has
    // room for it, else that area's size, never below the minimum; centred in the area.
    static QRect firstFrame(const QRect &available, const QSize &preferred, const QSize &minimum);

private:
    QPointer<QWindow> m_window;
    QString m_iniPath;
    QTimer m_debounce;
};
