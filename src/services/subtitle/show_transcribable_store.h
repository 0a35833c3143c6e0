#pragma once

#include "models/catalog_models.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

// Whether the backend transcribes a show, learned from show records. A show without a flag
// counts as transcribable. Lives in memory for the process.
class ShowTranscribableStore : public QObject {
    Q_OBJECT
    // Bumped on every change, so bindings that read transcribableFor() re-evaluate.
    Q_PROPERTY(int revision READ revision NOTIFY flagsChanged)
public:
    using FetchShow = std::function<QCoro::Task<Show>(QString showId)>; // PodcastApi::getShow

    explicit ShowTranscribableStore(FetchShow fetchShow, QObject *parent = nullptr);

    // Fetches the show's record once, unless a flag is known or a fetch runs; returns at once.
    Q_INVOKABLE void ensure(const QString &showId);
    Q_INVOKABLE void put(const QString &showId, bool transcribable);
    Q_INVOKABLE bool transcribableFor(const QString &showId) const { return m_flags.value(showId, true); }
    Q_INVOKABLE bool contains(const QString &showId) const { return m_flags.contains(showId); }
    bool isFetching(const QString &showId) const { return m_inFlight.contains(showId); }
    int revision() const { return m_revision; }

Q_SIGNALS:
    void flagsChanged();

private:
    QCoro::Task<> fetch(QString showId);

    FetchShow m_fetchShow;
    QHash<QString, bool> m_flags;
    QSet<QString> m_inFlight;
    int m_revision = 0;
};
