/*
 * Runs the moderation requests behind the takedown dialogs, the takedown list and the two show tag
 * dialogs. A request is a coroutine that raises its flag, awaits the API, keeps whatever was
 * thrown, and then turns it into a message key for the screen. The controller can be destroyed
 * during an await, so a QPointer to it is tested before its members are used again. The takedown
 * list restores through its own TakedownActions child, while the tag dialogs share one load and
 * save frame that calls their fetch and send. A tag dialog has to load without error before it can
 * save.
 */
#include "features/moderation/moderation_controllers.h"

#include "services/api/api_exception.h"
#include "services/api/podcast_debug_api.h"
#include "services/catalog/takedown_service.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace ModerationErrors {
// Rethrows the stored exception, because an exception_ptr can only be told apart by catching it. A
// 401 gives the unauthorized key even when invalidKey is set, a 400 gives invalidKey if there is
// one, and a 500 gives fallbackKey.
QString key(std::exception_ptr error, const QString &fallbackKey, const QString &invalidKey)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (e.statusCode() == 401)
            return u"devMode.langTag.unauthorized"_s;
        if (e.statusCode() == 400 && !invalidKey.isEmpty())
            return invalidKey;
    } catch (...) { }
    // A null error, an exception of another type and the remaining status codes end here.
    return fallbackKey;
}
} // namespace ModerationErrors

namespace {
// Throws instead of returning a flag, so a missing API takes the same catch path as a failed
// request and shows the caller's fallback key. Call it inside the try block.
void requireApi(const QPointer<PodcastDebugApi> &api)
{
    if (!api)
        throw std::runtime_error("no moderation API");
}
} // namespace

// --- TakedownActions

TakedownActions::TakedownActions(ModerationServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

QCoro::Task<> TakedownActions::refreshList()
{
    if (QPointer<TakedownService> t = m_services.takedowns)
        co_await t->refresh();
}

QCoro::Task<> TakedownActions::tookDown()
{
    // The refresh may outlive this object, and the notice must not be read from a destroyed one.
    QPointer<TakedownActions> self(this);
    co_await refreshList();
    if (self && m_services.notice)
        m_services.notice(u"takedown.done"_s);
}

// Busy covers both the request and the list refresh that follows it. The arguments are taken by
// value because they are used again after the awaits, when a caller's references could be gone.
QCoro::Task<bool> TakedownActions::restore(TakedownKind kind, QString showId, QString rssGuid)
{
    QPointer<TakedownActions> self(this);
    m_busy = true;
    Q_EMIT busyChanged();
    // Only stored in the catch block, since this object may no longer exist there; it is handled
    // after the check below.
    std::exception_ptr failure;
    try {
        requireApi(m_services.api);
        co_await m_services.api->deleteTakedown(kind, rssGuid, showId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        m_busy = false;
        Q_EMIT busyChanged();
        if (m_services.notice)
            m_services.notice(ModerationErrors::key(failure, u"takedown.failed"_s));
        co_return false;
    }
    co_await refreshList();
    if (!self)
        co_return true;
    // Busy is cleared before the notice and the restored signal, so their receivers find the
    // object idle.
    m_busy = false;
    Q_EMIT busyChanged();
    if (m_services.notice)
        m_services.notice(u"takedown.restored"_s);
    Q_EMIT restored(TakedownKinds::wireValue(kind), showId, rssGuid);
    co_return true;
}

// Any kind other than "episode" is treated as a show. The returned task is dropped on purpose: a
// QCoro task starts at once and runs on without its handle.
void TakedownActions::restoreItem(const QString &kind, const QString &showId, const QString &rssGuid)
{
    const TakedownKind k = kind == u"episode"_s ? TakedownKind::Episode : TakedownKind::Show;
    restore(k, showId, rssGuid);
}

// --- TakedownDialogController

TakedownDialogController::TakedownDialogController(ModerationServices services, TakedownKind kind,
    QString showId, QString rssGuid, QString title, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_kind(kind)
    , m_showId(std::move(showId))
    , m_guid(std::move(rssGuid))
    , m_title(std::move(title))
{ }

QString TakedownDialogController::titleKey() const
{
    return m_kind == TakedownKind::Show ? u"takedown.showTitle"_s : u"takedown.episodeTitle"_s;
}

void TakedownDialogController::setReason(const QString &reason)
{
    QString clipped = reason;
    // Lengths count UTF-16 units. If a pair occupies indexes 199 and 200, cutting at 200 would
    // keep its first half alone, so the text is cut to 199 instead.
    if (clipped.size() > maxReason)
        clipped.truncate(clipped.at(maxReason - 1).isHighSurrogate() ? maxReason - 1 : maxReason);
    // Compared after clipping, so input that differs only beyond the limit emits nothing.
    if (clipped == m_reason)
        return;
    m_reason = clipped;
    Q_EMIT changed();
}

QCoro::Task<bool> TakedownDialogController::submitTask()
{
    // A second submit during a running request sends nothing and returns false.
    if (m_submitting)
        co_return false;
    QPointer<TakedownDialogController> self(this);
    m_submitting = true;
    m_errorKey.clear();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        requireApi(m_services.api);
        // Trimmed only for sending; the property keeps the spaces as typed.
        const QString reason = m_reason.trimmed();
        co_await m_services.api->createTakedown(m_kind, reason, m_guid, m_showId, m_title);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the dialog gone the result still tells whether the request worked.
    if (!self)
        co_return !failure;
    if (failure) {
        m_submitting = false;
        m_errorKey = ModerationErrors::key(failure, u"takedown.failed"_s);
        Q_EMIT changed();
        co_return false;
    }
    // m_submitting stays true after success, so a dialog that is still closing cannot send the
    // takedown twice.
    Q_EMIT succeeded();
    co_return true;
}

// --- TakedownManagementController

TakedownManagementController::TakedownManagementController(ModerationServices services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_actions(new TakedownActions(services, this))
{ }

QVariantList TakedownManagementController::items() const
{
    QVariantList out;
    for (const TakedownItem &item : m_items) {
        const QString kind = TakedownKinds::wireValue(item.kind);
        QVariantMap row;
        // Built from kind, show and guid, the same three fields by which restoreTask recognises an
        // item.
        row.insert(u"key"_s, QString(u"takedown-"_s + kind + u"-"_s + item.showId + u"-"_s + item.rssGuid));
        row.insert(u"kind"_s, kind);
        row.insert(u"showId"_s, item.showId);
        row.insert(u"rssGuid"_s, item.rssGuid);
        row.insert(u"title"_s, item.title.isEmpty() ? item.rssGuid : item.title);
        row.insert(u"kindKey"_s,
            item.kind == TakedownKind::Show ? u"takedown.manage.kindShow"_s
                                            : u"takedown.manage.kindEpisode"_s);
        row.insert(u"showTitle"_s, item.kind == TakedownKind::Episode ? item.showTitle : QString());
        row.insert(u"reason"_s, item.reason);
        row.insert(u"coverUrl"_s, item.coverUrl);
        if (item.createdAt)
            row.insert(u"createdAt"_s, item.createdAt->toLocalTime());
        out.append(row);
    }
    return out;
}

// "loading" appears only while there is nothing to show, so a reload leaves the old list visible.
// An error wins over the list: with three items and a failed reload the answer is "message".
QString TakedownManagementController::body() const
{
    if (m_loading && m_items.isEmpty())
        return u"loading"_s;
    if (!m_errorKey.isEmpty() || m_items.isEmpty())
        return u"message"_s;
    return u"list"_s;
}

// Meant for the "message" body; without an error it names the empty list.
QString TakedownManagementController::messageKey() const
{
    return m_errorKey.isEmpty() ? u"takedown.manage.empty"_s : m_errorKey;
}

QCoro::Task<> TakedownManagementController::loadTask()
{
    QPointer<TakedownManagementController> self(this);
    m_loading = true;
    m_errorKey.clear();
    Q_EMIT changed();
    std::exception_ptr failure;
    QList<TakedownItem> list;
    try {
        requireApi(m_services.api);
        list = co_await m_services.api->listTakedowns();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves the earlier items in place; only the error key changes.
    if (failure)
        m_errorKey = ModerationErrors::key(failure, u"takedown.manage.loadFailed"_s);
    else
        m_items = list;
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<bool> TakedownManagementController::restoreTask(int index)
{
    if (index < 0 || index >= m_items.size())
        co_return false;
    QPointer<TakedownManagementController> self(this);
    // A copy, because a reload during the await may replace m_items.
    const TakedownItem item = m_items.at(index);
    const bool ok = co_await m_actions->restore(item.kind, item.showId, item.rssGuid);
    if (!self || !ok)
        co_return ok;
    // Searched again by identity, as the index may point to another item by now. If a reload has
    // already dropped the item, nothing is removed and the result is still true.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const TakedownItem &e = m_items.at(i);
        if (e.kind == item.kind && e.showId == item.showId && e.rssGuid == item.rssGuid) {
            m_items.removeAt(i);
            Q_EMIT changed();
            // Leaving the loop here matters: the removal invalidates the reference e.
            break;
        }
    }
    co_return true;
}

// An index out of range or a callback that is not set makes this a no-op.
void TakedownManagementController::open(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    const TakedownItem &item = m_items.at(index);
    if (item.kind == TakedownKind::Show) {
        if (m_services.openShow)
            m_services.openShow(item.showId);
    } else if (m_services.openEpisode) {
        m_services.openEpisode(item.rssGuid, item.showId);
    }
}

// --- ShowTagDialogController

ShowTagDialogController::ShowTagDialogController(ModerationServices services, QString showId, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_showId(std::move(showId))
{ }

// Without the callback the token counts as present.
bool ShowTagDialogController::tokenMissing() const
{
    return m_services.debugTokenMissing && m_services.debugTokenMissing();
}

// Awaits the subclass's fetch and emits changed once for all its results. After a failed reload
// m_loaded may still be true from before, but the error key keeps canSave false.
QCoro::Task<> ShowTagDialogController::loadTask()
{
    QPointer<ShowTagDialogController> self(this);
    m_loading = true;
    m_loadErrorKey.clear();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        requireApi(m_services.api);
        co_await fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    // fetch returns normally when the dialog died during its request, so the check is needed here
    // too.
    if (!self)
        co_return;
    m_loading = false;
    if (failure)
        m_loadErrorKey = ModerationErrors::key(failure, u"devMode.langTag.loadFailed"_s);
    else
        m_loaded = true;
    Q_EMIT changed();
}

QCoro::Task<bool> ShowTagDialogController::saveTask()
{
    // This also refuses a second save while one is running.
    if (!canSave())
        co_return false;
    QPointer<ShowTagDialogController> self(this);
    m_saving = true;
    m_saveErrorKey.clear();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        requireApi(m_services.api);
        co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return !failure;
    if (failure) {
        m_saving = false;
        // Only a subclass that overrides invalidKey gets its own text for a 400; the DAI dialog
        // falls back to the general failure key.
        m_saveErrorKey = ModerationErrors::key(failure, u"devMode.langTag.failed"_s, invalidKey());
        Q_EMIT changed();
        co_return false;
    }
    // m_saving is left true, which keeps canSave false after a successful save.
    Q_EMIT saved();
    co_return true;
}

// --- DAI tag

void ShowDaiTagDialogController::setSelected(const QString &value)
{
    // Values outside the three choices are ignored, as are changes during a save.
    if (saving() || (value != u"yes"_s && value != u"no"_s && !value.isEmpty()) || value == m_selected)
        return;
    m_selected = value;
    Q_EMIT changed();
}

QString ShowDaiTagDialogController::stateLabelKey(ShowDaiState state)
{
    switch (state) {
    case ShowDaiState::Yes:
        return u"devMode.daiTag.yes"_s;
    case ShowDaiState::No:
        return u"devMode.daiTag.no"_s;
    case ShowDaiState::Unknown:
        break;
    }
    return u"devMode.daiTag.unknown"_s;
}

// stateKey follows autoState, not the override or the current selection.
QVariantMap ShowDaiTagDialogController::votes() const
{
    return { { u"yes"_s, m_tag.yesUsers }, { u"yesThreshold"_s, m_tag.yesThreshold },
        { u"no"_s, m_tag.noUsers }, { u"noThreshold"_s, m_tag.noThreshold },
        { u"stateKey"_s, stateLabelKey(m_tag.autoState) } };
}

QCoro::Task<> ShowDaiTagDialogController::fetch()
{
    QPointer<ShowDaiTagDialogController> self(this);
    // Held in a local first, since m_tag may be gone when the answer arrives.
    const ShowDaiTag tag = co_await m_services.api->getShowDai(m_showId);
    if (!self)
        co_return;
    m_tag = tag;
    // Any other override value selects nothing. No signal is needed, as loadTask emits changed
    // afterwards.
    m_selected = tag.override_ == u"yes"_s || tag.override_ == u"no"_s ? tag.override_ : QString();
}

QCoro::Task<> ShowDaiTagDialogController::send()
{
    const QString value = m_selected;
    co_await m_services.api->setShowDai(value, m_showId);
}

// --- language tag

void ShowLangTagDialogController::setLangTarget(const QString &v)
{
    // Fixed during a save, so the fields keep showing what was sent.
    if (v == m_target || saving())
        return;
    m_target = v;
    Q_EMIT changed();
}

void ShowLangTagDialogController::setLangFrom(const QString &v)
{
    if (v == m_from || saving())
        return;
    m_from = v;
    Q_EMIT changed();
}

QString ShowLangTagDialogController::rssLanguage() const
{
    return m_tag.language.isEmpty() ? u"\u2014"_s : m_tag.language;
}

QCoro::Task<> ShowLangTagDialogController::fetch()
{
    QPointer<ShowLangTagDialogController> self(this);
    const ShowLangTag tag = co_await m_services.api->getShowLang(m_showId);
    if (!self)
        co_return;
    m_tag = tag;
    // Loading overwrites both fields, edits included.
    m_target = tag.langTarget;
    m_from = tag.langFrom;
}

QCoro::Task<> ShowLangTagDialogController::send()
{
    const QString from = m_from;
    const QString target = m_target;
    // The source language goes first; both are strings, so swapping them would still compile.
    co_await m_services.api->setShowLang(from, target, m_showId);
}
