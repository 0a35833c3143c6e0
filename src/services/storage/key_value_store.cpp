/*
 * Keeps a JSON object in memory and mirrors it to one file. Getters read the map and fall back on
 * a type mismatch. A change that alters the map marks it dirty, starts a zero-interval timer and
 * then emits changed(). Back in the event loop, the timer rewrites the whole file, so open() must
 * come first to give it a path.
 */
#include "key_value_store.h"

#include "services/logger/log.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {
// 64 * 1024 * 1024 is 67,108,864 bytes. A file of exactly that size is still read; one byte more
// starts empty.
constexpr qint64 maxContainerBytes = 64LL * 1024 * 1024;
}

KeyValueStore::KeyValueStore(QObject *parent) : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { save(); });
}

KeyValueStore::~KeyValueStore()
{
    // The timer can no longer fire here, so a change made in the last turn, or one whose write
    // failed, is written now.
    if (m_dirty)
        save();
}

bool KeyValueStore::open(const QString &directory)
{
    if (!QDir().mkpath(directory)) {
        Log::error(QStringLiteral("[Storage] cannot create key-value folder"));
        return false;
    }
    m_path = QDir(directory).filePath(QString::fromLatin1(fileName));
    m_data = {};
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (file.size() > maxContainerBytes || !file.open(QIODevice::ReadOnly)) {
        Log::warning(QStringLiteral("[Storage] key-value container unreadable; starting empty"));
        return true;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        Log::warning(QStringLiteral("[Storage] key-value container corrupt; starting empty"));
        return true;
    }
    m_data = doc.object();
    return true;
}

QString KeyValueStore::string(const QString &key, const QString &fallback) const
{
    const QJsonValue v = m_data.value(key);
    return v.isString() ? v.toString() : fallback;
}

bool KeyValueStore::boolean(const QString &key, bool fallback) const
{
    const QJsonValue v = m_data.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

double KeyValueStore::number(const QString &key, double fallback) const
{
    const QJsonValue v = m_data.value(key);
    return v.isDouble() ? v.toDouble() : fallback;
}

void KeyValueStore::setValue(const QString &key, const QJsonValue &value)
{
    // Null is never stored through here: setting it removes the key, so contains() turns false and
    // getters give their fallback.
    if (value.isUndefined() || value.isNull()) {
        remove(key);
        return;
    }
    // A missing key compares as undefined, which differs from every value reaching this line, so
    // new keys pass. An equal value causes neither a write nor a signal.
    if (m_data.value(key) == value)
        return;
    m_data.insert(key, value);
    scheduleSave();
    Q_EMIT changed(key);
}

void KeyValueStore::remove(const QString &key)
{
    if (!m_data.contains(key))
        return;
    m_data.remove(key);
    scheduleSave();
    Q_EMIT changed(key);
}

void KeyValueStore::clear()
{
    // The keys are copied first because the signals go out after the map is emptied.
    const QStringList removed = m_data.keys();
    m_data = {};
    scheduleSave();
    for (const QString &key : removed)
        Q_EMIT changed(key);
}

void KeyValueStore::scheduleSave()
{
    m_dirty = true;
    // Restarting a pending timer folds several changes in one turn into one write.
    if (!m_path.isEmpty())
        m_saveTimer.start();
}

bool KeyValueStore::save()
{
    m_saveTimer.stop();
    if (m_path.isEmpty())
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::error(QStringLiteral("[Storage] cannot write key-value container"));
        return false;
    }
    file.write(QJsonDocument(m_data).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        Log::error(QStringLiteral("[Storage] key-value container write failed"));
        return false;
    }
    // Reached only after a successful commit; a failed write stays dirty for the next save.
    m_dirty = false;
    return true;
}
