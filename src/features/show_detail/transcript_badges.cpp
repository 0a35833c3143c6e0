/*
 * Answers what transcript badge an episode row shows, by asking the status store at each call
 * instead of keeping copies. Since QML cannot see when such an answer changes, store revisions and
 * language changes both end in bump, which raises the revision that bindings read.
 */
#include "features/show_detail/transcript_badges.h"

#include "services/subtitle/transcript_status_store.h"

using namespace Qt::StringLiterals;

bool transcriptOriginalOnly(const TranscriptStatusStore *store, const QString &showId, const QString &guid,
    const std::optional<QString> &nativeLang)
{
    if (!store)
        return false;
    // A ready transcript without any translation listed yet counts as "not known": the filled
    // icon, as for a transcript with the native language.
    if (store->langs().value(TranscriptRef { showId, guid }.key()).isEmpty())
        return false;
    const QString lang = nativeLang && !nativeLang->isEmpty() ? *nativeLang : u"zh-Hans"_s;
    return store->isOriginalOnly(showId, guid, lang);
}

TranscriptBadgeSource::TranscriptBadgeSource(
    TranscriptStatusStore *store, NativeLangFn nativeLang, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_nativeLang(std::move(nativeLang))
{
    if (store)
        connect(store, &TranscriptStatusStore::revisionChanged, this, &TranscriptBadgeSource::bump);
}

QString TranscriptBadgeSource::statusName(const QString &showId, const QString &guid) const
{
    if (!m_store)
        return u"none"_s;
    const QString name = m_store->statusNameOf(showId, guid);
    // An empty name from the store is mapped to "none", so rows have one value for "nothing
    // known", with or without a store.
    return name.isEmpty() ? u"none"_s : name;
}

bool TranscriptBadgeSource::originalOnly(const QString &showId, const QString &guid) const
{
    return transcriptOriginalOnly(m_store, showId, guid, m_nativeLang ? m_nativeLang() : std::nullopt);
}

void TranscriptBadgeSource::bump()
{
    // The number goes up before the signal, so bindings that re-evaluate on it read the new value.
    ++m_revision;
    Q_EMIT revisionChanged();
}
