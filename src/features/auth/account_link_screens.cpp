/*
 * Connects the linked-accounts section and the phone-link page to the social sign-in service, the
 * dialogs and the notice queue. Each controller gets a struct of callbacks that capture guarded
 * pointers and copies instead of this object, so they stay callable after the service or the page
 * item is destroyed. With the service gone, actions fail through their task, answer no or do
 * nothing, depending on the callback. The create methods build a controller with its callbacks and
 * parent it to the given owner.
 */
#include "features/auth/account_link_screens.h"

#include "services/auth/auth_controller.h"
#include "services/auth/social_auth_service.h"
#include "services/logger/log.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/page_route.h"
#include "shell/screens/built_screens.h"

#include <QCoroFuture>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace {

// Keeps the QML engine from garbage-collecting an object handed to QML; its lifetime stays with
// its QObject parent.
template<typename T> T *owned(T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// Finishes when the page has closed, whatever its result, or at once when the page could not be
// opened.
QCoro::Task<> openPhoneLinkPage()
{
    QPointer<NavRoute> route;
    try {
        route = AppNav::pushModal(u"/phone-link"_s);
    } catch (const std::exception &e) {
        Log::warning(u"[Nav] phone link page failed: "_s + QString::fromUtf8(e.what()));
    }
    if (!route)
        co_return;
    QFuture<QVariant> closed = route->resultFuture();
    co_await closed;
}

QString errorKeyOf(std::exception_ptr error)
{
    return SocialAuthService::socialAuthErrorKey(error);
}

QCoro::Task<User> noUser()
{
    throw AuthException(u"Login required"_s);
    // Not reached, but it makes this function a coroutine: the exception is stored in the task and
    // appears at the caller's co_await, not at the call.
    co_return User {};
}

// A finished task for a callback that is not a coroutine and must still return one.
QCoro::Task<bool> notConfirmed()
{
    co_return false;
}

QCoro::Task<> nothingShown()
{
    co_return;
}

} // namespace

AccountLinkScreens::AccountLinkScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

AccountLinkScreens *AccountLinkScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<AccountLinkScreens>::forEngine();
}

void AccountLinkScreens::install(AccountLinkScreens *screens)
{
    BuiltScreens<AccountLinkScreens>::install(screens);
}

AccountLinkScreens *AccountLinkScreens::installed()
{
    return BuiltScreens<AccountLinkScreens>::installed();
}

AccountLinksController::Services AccountLinkScreens::linksServices(QQuickItem *sectionItem) const
{
    QPointer<QQuickItem> section(sectionItem);
    QPointer<SocialAuthService> social(m_in.social);
    const Translator tr = m_in.translate;
    const auto textDialog = m_in.textDialog;
    const auto revocation = m_in.revocationDialog;
    AccountLinksController::Services s;
    s.refreshUser = [social]() -> QCoro::Task<User> {
        // Both branches hand back a task, so a missing service and a failed request reach the
        // controller in the same way.
        if (!social)
            return noUser();
        return social->refreshUser();
    };
    s.authenticate = [social](OAuthProvider p, std::function<bool()> isActive,
                         SocialAuthOptions o) -> QCoro::Task<bool> {
        // Answers false where `unlink` throws, so a missing service looks like a sign-in that was
        // not completed.
        if (!social)
            co_return false;
        const bool done = co_await social->authenticate(p, std::move(isActive), std::move(o));
        co_return done;
    };
    s.unlink = [social](QString identityId) -> QCoro::Task<ProviderRevocationResult> {
        if (!social)
            throw AuthException(u"Login required"_s);
        const ProviderRevocationResult r = co_await social->unlink(std::move(identityId));
        co_return r;
    };
    // True without a service, so a provider does not count as unsupported just because the service
    // is gone.
    s.supportsProvider = [social](OAuthProvider p) { return !social || social->supportsProvider(p); };
    s.errorKey = &errorKeyOf;
    s.confirmUnlink = [tr, textDialog](QString message) {
        // No dialog means no consent, so the unlink is not confirmed.
        if (!textDialog)
            return notConfirmed();
        return textDialog(u"account-unlink-confirm-dialog"_s, tr(u"auth.social.unlink"_s), message,
            tr(u"auth.social.unlink"_s), tr(u"common.cancel"_s));
    };
    s.conflictDialog = [tr, textDialog](QString provider) -> QCoro::Task<> {
        if (!textDialog)
            co_return;
        QString message = tr(u"auth.social.linkConflict"_s);
        // The translated text holds the placeholder, so the name goes in after the translation.
        message.replace(u"@provider"_s, provider);
        // Named before the co_await (GCC 12).
        QCoro::Task<bool> shown = textDialog(u"account-link-conflict-dialog"_s,
            tr(u"auth.social.conflictTitle"_s), message, tr(u"common.confirm"_s), QString());
        // Awaited for its end; the answer is dropped because the dialog merely informs.
        co_await shown;
    };
    s.revocationDialog = [revocation](ProviderRevocationResult result) {
        return revocation ? revocation(std::move(result)) : nothingShown();
    };
    s.notice = [section, tr](const QString &key) {
        // `section` turns null when the item is destroyed, and the notice is then shown without an
        // item.
        NoticeQueue::instance()->show(section, tr(key),
            { { u"title"_s, tr(u"auth.social.methods"_s) }, { u"duration"_s, 3000 },
                { u"closePrevious"_s, true } });
    };
    s.openPhoneLink = &openPhoneLinkPage;
    s.translate = tr;
    return s;
}

PhoneLinkController::Services AccountLinkScreens::phoneLinkServices(QQuickItem *pageItem) const
{
    QPointer<QQuickItem> page(pageItem);
    QPointer<SocialAuthService> social(m_in.social);
    PhoneLinkController::Services s;
    // The two phone helpers are static and work without the service, unlike sending and verifying
    // a code.
    s.isValidPhone = [](const QString &phone) { return AuthService::isValidPhoneNumber(phone); };
    s.formatPhone = [](const QString &phone) { return AuthService::formatPhoneNumber(phone); };
    s.sendCode = [social](QString phone) -> QCoro::Task<> {
        if (!social)
            throw AuthException(u"Login required"_s);
        co_await social->sendPhoneLinkCode(std::move(phone));
    };
    s.verify = [social](QString phone, QString code) -> QCoro::Task<> {
        if (!social)
            throw AuthException(u"Login required"_s);
        co_await social->verifyPhoneLink(std::move(phone), std::move(code));
    };
    s.errorKey = &errorKeyOf;
    // Holds the page weakly, because a close may be asked for after the page has gone.
    s.close = [page] { PageRoute::close(page, {}); };
    return s;
}

AccountLinksController *AccountLinkScreens::createLinksSection(QObject *owner) const
{
    // `owner` serves twice: as the parent that deletes the controller and, if it is a QQuickItem,
    // as the item for notices. For other objects the cast gives null and the controller still
    // works.
    return owned(new AccountLinksController(linksServices(qobject_cast<QQuickItem *>(owner)), owner));
}

PhoneLinkController *AccountLinkScreens::createPhoneLinkPage(
    const QVariant &, const QVariant &, QObject *owner) const
{
    // The two QVariant arguments are ignored; the page needs just its owner, used as parent and as
    // the item to close.
    return owned(new PhoneLinkController(phoneLinkServices(qobject_cast<QQuickItem *>(owner)), owner));
}
