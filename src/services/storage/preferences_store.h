#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

// The platform preferences store (sign-in and account state only). An INI file in the
// support folder; tests give a path of their own.
class PreferencesStore : public QObject {
    Q_OBJECT
public:
    explicit PreferencesStore(const QString &iniPath, QObject *parent = nullptr);

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    QString string(const QString &key) const { return value(key).toString(); }
    bool boolean(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool sync();

private:
    std::unique_ptr<QSettings> m_settings;
};
