/*
 * Keeps the linked sign-in methods of one user and turns them into rows for QML. A refresh loads
 * the user record, and the rows, the phone state and the choice between linking and unlinking all
 * derive from that copy. A change never edits the copy: it runs the link or unlink service and
 * then refreshes. The busy flag stops a second change, a header tap or phone linking from starting
 * while a change runs. The object may be deleted during a wait, so the coroutines hold a QPointer
 * to it and local copies of the callbacks they await.
 */
#include "features/auth/account_links_controller.h"

#include "auth_client/auth_exception.h"
#include "services/logger/log.h"

#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
// Sets the order of the rows and also which names are known: a provider absent here gets no row,
// cannot be changed and does not count as a remaining method.
constexpr OAuthProvider rowOrder[] = { OAuthProvider::wechat, OAuthProvider::apple, OAuthProvider::google };

// Inverts wireName() by comparing each known provider, so the match is exact and case-sensitive.
// Callers skip a name that gives nullopt.
std::optional<OAuthProvider> providerNamed(const QString &name)
{
    for (OAuthProvider p : rowOrder)
        if (wireName(p) == name)
            return p;
    return std::nullopt;
}

// An exception_ptr can only be examined by rethrowing it. The pointer must not be null;
// runChange() calls this only after it has caught something. An AuthException without a code
// compares as an empty string and is no conflict.
bool isConflict(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &e) {
        return e.code().value_or(QString()) == u"identity_already_exists"_s;
    } catch (...) {
        return false;
    }
}
} // namespace

AccountLinksController::AccountLinksController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

// The result is either a translation key or a plain brand name; the dot in "auth.social.wechat" is
// what tells text() to translate it.
QString AccountLinksController::providerLabelKey(OAuthProvider provider)
{
    switch (provider) {
    case OAuthProvider::wechat:
        return u"auth.social.wechat"_s;
    case OAuthProvider::apple:
        return u"Apple"_s;
    case OAuthProvider::google:
        return u"Google"_s;
    }
    return {};
}

QString AccountLinksController::phoneEnding(const QString &phone)
{
    return phone.size() < 5 ? phone : phone.right(4);
}

// A phone counts only once confirmed, which is stricter than hasPhone(). The identity being
// removed is skipped by its id, not its provider, so a second identity of the same provider still
// counts. With a confirmed phone, a WeChat identity being removed and a supported Apple one, the
// result is "profile.phone", "Apple".
QStringList AccountLinksController::remainingMethodKeys(
    const User &user, const QString &identityId, const std::function<bool(OAuthProvider)> &supports)
{
    QStringList keys;
    if (!user.phone.value_or(QString()).isEmpty() && user.phoneConfirmedAt)
        keys << u"profile.phone"_s;
    for (const UserIdentity &identity : user.identities.value_or(QList<UserIdentity> {})) {
        if (identity.identityId == identityId)
            continue;
        const auto provider = providerNamed(identity.provider);
        if (provider && (!supports || supports(*provider)))
            keys << providerLabelKey(*provider);
    }
    return keys;
}

bool AccountLinksController::supports(OAuthProvider provider) const
{
    return !m_services.supportsProvider || m_services.supportsProvider(provider);
}

std::optional<UserIdentity> AccountLinksController::identityFor(OAuthProvider provider) const
{
    std::optional<UserIdentity> found;
    if (!m_user)
        return found;
    // The last one when a provider appears twice.
    for (const UserIdentity &identity : m_user->identities.value_or(QList<UserIdentity> {}))
        if (identity.provider == wireName(provider))
            found = identity;
    return found;
}

QVariantList AccountLinksController::rows() const
{
    QVariantList out;
    if (!m_user)
        return out;
    for (OAuthProvider p : rowOrder) {
        const bool linked = identityFor(p).has_value();
        const bool supported = supports(p);
        // Only Google's row disappears when it is neither supported nor linked; the other two stay
        // as disabled rows. A linked provider stays enabled even when unsupported here, so that it
        // can still be unlinked.
        if (p == OAuthProvider::google && !supported && !linked)
            continue;
        out << QVariantMap { { u"provider"_s, wireName(p) }, { u"labelKey"_s, providerLabelKey(p) },
            { u"linked"_s, linked }, { u"enabled"_s, !m_busy && (supported || linked) } };
    }
    return out;
}

bool AccountLinksController::hasPhone() const
{
    return m_user && !m_user->phone.value_or(QString()).isEmpty();
}

QString AccountLinksController::phoneDigits() const
{
    return hasPhone() ? phoneEnding(*m_user->phone) : QString();
}

QString AccountLinksController::text(const QString &key) const
{
    // "Apple" and "Google" are names, not keys.
    return key.contains(u'.') ? m_services.translate(key) : key;
}

void AccountLinksController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
    // Each row's "enabled" value depends on the busy flag, so the rows must be read again too.
    Q_EMIT rowsChanged();
}

void AccountLinksController::setUser(User user)
{
    m_user = std::move(user);
    Q_EMIT userChanged();
    Q_EMIT rowsChanged();
}

void AccountLinksController::setError(const QString &key)
{
    if (m_errorKey == key)
        return;
    m_errorKey = key;
    Q_EMIT errorChanged();
}

void AccountLinksController::toggle()
{
    if (m_busy)
        return;
    m_expanded = !m_expanded;
    Q_EMIT expandedChanged();
    if (m_expanded)
        runRefresh();
}

void AccountLinksController::refresh()
{
    runRefresh();
}

QCoro::Task<> AccountLinksController::runRefresh()
{
    if (!m_services.refreshUser)
        co_return;
    QPointer<AccountLinksController> self(this);
    // The local copy keeps the callable alive while it is awaited, even if the controller and its
    // m_services are destroyed meanwhile.
    auto refreshUser = m_services.refreshUser;
    try {
        User user = co_await refreshUser();
        if (!self)
            co_return;
        setUser(std::move(user));
        // Cleared only after a successful load. A failed load sets the error and leaves the
        // previously loaded user on show.
        setError({});
    } catch (...) {
        if (!self)
            co_return;
        const auto error = std::current_exception();
        setError(m_services.errorKey ? m_services.errorKey(error) : u"auth.social.failed"_s);
    }
}

void AccountLinksController::change(const QString &provider)
{
    if (const auto p = providerNamed(provider))
        runChange(*p);
}

QCoro::Task<> AccountLinksController::runChange(OAuthProvider provider)
{
    if (m_busy)
        co_return;
    QPointer<AccountLinksController> self(this);
    setBusy(true);
    // Copied by value before the first wait, so a refresh finishing meanwhile cannot change which
    // identity is unlinked.
    const std::optional<UserIdentity> identity = identityFor(provider);
    const bool linking = !identity;
    Services s = m_services; // the section may go while this waits
    std::exception_ptr failure;
    bool refreshAfter = false;
    try {
        if (linking) {
            if (s.authenticate) {
                SocialAuthOptions options;
                options.link = true;
                options.onWaiting = [self](BrowserSignInWait *wait) {
                    if (self)
                        Q_EMIT self->browserWaitStarted(wait);
                };
                // Named, not a temporary inside the co_await.
                std::function<bool()> isActive = [self] { return !self.isNull(); };
                // A cancelled or refused link ends like a completed one: the rows are read again.
                co_await s.authenticate(provider, isActive, options);
            }
            refreshAfter = true;
        } else if (!m_user || !SocialAuthService::canUnlink(*m_user, identity->identityId)) {
            if (s.notice)
                s.notice(u"auth.social.keepMethod"_s);
        } else {
            QStringList labels;
            // Entries with a dot are translated and brand names kept, then joined with " / " in
            // place of "@methods" in the question.
            for (const QString &key : remainingMethodKeys(*m_user, identity->identityId, s.supportsProvider))
                labels << (key.contains(u'.') ? s.translate(key) : key);
            QString message = s.translate(u"auth.social.unlinkConfirm"_s);
            message.replace(u"@methods"_s, labels.join(u" / "_s));
            // Without a confirmation callback the answer is no, so nothing is unlinked unasked.
            const bool yes = s.confirmUnlink ? co_await s.confirmUnlink(message) : false;
            // The section may have gone while the question was open; in that case a yes no longer
            // starts the unlink.
            if (yes && self && s.unlink) {
                const ProviderRevocationResult result = co_await s.unlink(identity->identityId);
                if (!self)
                    co_return;
                if (s.revocationDialog)
                    co_await s.revocationDialog(result);
                refreshAfter = true;
            }
        }
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is kept and dealt with
        // below, where the conflict dialog can be awaited.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        Log::warning(u"[AccountLinks] "_s + (linking ? u"link"_s : u"unlink"_s) + u" of "_s
            + wireName(provider) + u" failed"_s);
        // Only linking can meet an identity that already exists, so the conflict dialog is limited
        // to it; other failures become a notice.
        if (linking && isConflict(failure)) {
            if (s.conflictDialog)
                co_await s.conflictDialog(text(providerLabelKey(provider)));
        } else if (s.notice) {
            s.notice(s.errorKey ? s.errorKey(failure) : u"auth.social.failed"_s);
        }
    } else if (refreshAfter) {
        // Awaited before the busy flag is dropped, so the buttons come back together with the new
        // rows.
        co_await runRefresh();
    }
    if (self)
        setBusy(false);
}

void AccountLinksController::linkPhone()
{
    runLinkPhone();
}

QCoro::Task<> AccountLinksController::runLinkPhone()
{
    // hasPhone() is also true for an unconfirmed number, so linking is offered only while there is
    // no number at all.
    if (m_busy || hasPhone() || !m_services.openPhoneLink)
        co_return;
    QPointer<AccountLinksController> self(this);
    auto open = m_services.openPhoneLink;
    co_await open();
    if (self)
        co_await runRefresh();
}
