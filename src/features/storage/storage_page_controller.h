#pragma once

#include "services/storage/storage_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// The storage page: what the app takes on disk, Clear for the temporary caches, the playback
// cache limit, deleting played downloads, and the way to the dictionary settings. It measures
// when it opens and after each action it makes, not when something changes elsewhere.
class StoragePageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the app makes the page's controller")
    Q_PROPERTY(bool measured READ measured NOTIFY changed)
    Q_PROPERTY(QString totalSize READ totalSize NOTIFY changed) // the dash before the first measurement
    Q_PROPERTY(bool diskKnown READ diskKnown NOTIFY changed)
    Q_PROPERTY(QString diskFree READ diskFree NOTIFY changed)
    Q_PROPERTY(QString diskTotal READ diskTotal NOTIFY changed)
    Q_PROPERTY(QString temporarySize READ temporarySize NOTIFY changed) // "" before
    Q_PROPERTY(QString downloadSize READ downloadSize NOTIFY changed)
    Q_PROPERTY(QString dictionarySize READ dictionarySize NOTIFY changed)
    Q_PROPERTY(bool clearing READ clearing NOTIFY changed)
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)
    // "1 GB"…"3 GB"; empty for no limit (the page shows its own text then).
    Q_PROPERTY(QString limitLabel READ limitLabel NOTIFY changed)
    Q_PROPERTY(bool autoDeletePlayed READ autoDeletePlayed NOTIFY changed)
public:
    struct Services {
        QPointer<StorageService> storage;
        // Shows the notice of a finished clear (title key, message already filled).
        std::function<void(const QString &message)> notifyCleared;
        // Opens the dictionary settings; completes when that page is closed.
        std::function<QCoro::Task<>()> openDictionarySettings;
    };
    explicit StoragePageController(Services services, QObject *parent = nullptr);

    static QString limitLabelOf(PlaybackCacheLimit limit);

    bool measured() const { return m_usage.has_value(); }
    QString totalSize() const;
    bool diskKnown() const { return m_disk.has_value(); }
    QString diskFree() const;
    QString diskTotal() const;
    QString temporarySize() const;
    QString downloadSize() const;
    QString dictionarySize() const;
    bool clearing() const { return m_clearing; }
    bool canClear() const { return measured() && !m_clearing && m_services.storage; }
    QString limitLabel() const;
    bool autoDeletePlayed() const;
    std::optional<StorageUsage> usage() const { return m_usage; }

    // The four limits in order: {label, value, selected}; an empty label stands for no limit.
    Q_INVOKABLE QVariantList limitOptions() const;

    QCoro::Task<> refresh();
    QCoro::Task<> clearTemporary();
    QCoro::Task<> chooseLimit(int value);
    QCoro::Task<> setAutoDelete(bool on);
    QCoro::Task<> openDictionaries();

    Q_INVOKABLE void reload() { refresh(); }
    Q_INVOKABLE void clearTemporaryCaches() { clearTemporary(); }
    Q_INVOKABLE void pickLimit(int value) { chooseLimit(value); }
    Q_INVOKABLE void switchAutoDelete(bool on) { setAutoDelete(on); }
    Q_INVOKABLE void openDictionarySettings() { openDictionaries(); }

Q_SIGNALS:
    void changed();

private:
    Services m_services;
    std::optional<StorageUsage> m_usage;
    std::optional<DiskSpace> m_disk;
    bool m_clearing = false;
};
