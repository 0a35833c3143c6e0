#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>

// The one file-backed key-value container of the app. Writes change the in-memory map at
// once; the file is rewritten atomically (QSaveFile: write, then rename) on the next turn
// of the event loop, or at once with save(). A crash loses at most the pending change.
class KeyValueStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char *fileName = "merlowave_store.json";

    explicit KeyValueStore(QObject *parent = nullptr);
    ~KeyValueStore() override;

    // Opens (or creates) the container in `directory`. An unreadable or corrupt file is
    // logged and treated as empty; returns false only when the folder cannot be made.
    bool open(const QString &directory);
    QString filePath() const { return m_path; }

    QJsonValue value(const QString &key) const { return m_data.value(key); }
    QString string(const QString &key, const QString &fallback = {}) const;
    bool boolean(const QString &key, bool fallback = false) const;
    double number(const QString &key, double fallback = 0) const;
    bool contains(const QString &key) const { return m_data.contains(key); }
    QStringList keys() const { return m_data.keys(); }

    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);
    void clear();
    bool save(); // forces the file write now

Q_SIGNALS:
    void changed(const QString &key);

private:
    void scheduleSave();
    QString m_path;
    QJsonObject m_data;
    QTimer m_saveTimer;
    bool m_dirty = false;
};
