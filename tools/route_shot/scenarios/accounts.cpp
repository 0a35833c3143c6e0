// --accounts WHAT: the account screens in the states a route alone does not reach. "links"
// (the Settings tab's linked accounts open, signed in to the demo's password account), "unlink"
// and "conflict" (its two dialogs), "phone-error" ("/phone-link" refusing a short number), and
// the deletion's and the guards' dialogs: "revocation", "retry", "reactivate".

#include "features/auth/account_guard_screens.h"
#include "app/service_locator.h"
#include "features/auth/account_links_controller.h"
#include "features/auth/phone_link_controller.h"
#include "player_shot_rig.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickView>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> signIn(bool *done)
{
    // The demo's password account, through a code: the fake service takes 123456 until a
    // code is sent, and the code path needs no puzzle.
    if (auto *auth = ServiceLocator::instance().find<AuthController>())
        co_await auth->verifyOtp(u"123456"_s, u"+8613800000000"_s);
    *done = true;
}

class AccountsScenario : public RouteShot::Scenario {
public:
    AccountsScenario()
        : Scenario(u"accounts"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"accounts"_s,
            u"the account screens: links, unlink, conflict, phone-error, revocation, retry or reactivate"_s,
            u"what"_s } };
    }

    void routed(RouteShot::Run &run) override
    {
        const QString what = run.value(u"accounts"_s);
        if (what == u"links" || what == u"unlink" || what == u"conflict" || what == u"phone-error") {
            auto done = std::make_shared<bool>(false);
            run.keep(done);
            signIn(done.get());
            RouteShot::waitFor([done] { return *done; }, 8000);
            if (!*done)
                qWarning("accounts: the demo sign-in did not finish");
        }
    }

    void show(RouteShot::Run &run) override
    {
        const QString what = run.value(u"accounts"_s);
        QQuickItem *root = run.view->contentItem();
        const auto shown = [root](const QString &name) { return PlayerShotRig::findShown(root, name); };
        if (what == u"links" || what == u"unlink" || what == u"conflict") {
            RouteShot::waitFor([&] { return shown(u"account-links-header"_s) != nullptr; }, 8000);
            QQuickItem *header = shown(u"account-links-header"_s);
            QQuickItem *section = shown(u"account-links-section"_s);
            auto *links
                = section ? section->property("controller").value<AccountLinksController *>() : nullptr;
            if (!header || !links) {
                qWarning("accounts: no links section");
                return;
            }
            QMetaObject::invokeMethod(header, "tapped");
            RouteShot::waitFor([links] { return links->loaded(); }, 8000);
            if (what == u"unlink")
                links->change(u"google"_s);
            else if (what == u"conflict")
                links->change(u"apple"_s);
        } else if (what == u"phone-error") {
            RouteShot::waitFor([&] { return shown(u"phone-link-page"_s) != nullptr; }, 8000);
            QQuickItem *page = shown(u"phone-link-page"_s);
            auto *phone = page ? page->property("controller").value<PhoneLinkController *>() : nullptr;
            if (!phone) {
                qWarning("accounts: no phone link page");
                return;
            }
            phone->setPhone(u"1380013"_s);
            phone->submit();
        } else if (what == u"revocation" || what == u"retry" || what == u"reactivate") {
            showGuardDialog(what);
        }
        RouteShot::settle(1200);
    }

    // The account guards' dialogs, from the screens the graph built.
    static void showGuardDialog(const QString &what)
    {
        const AccountGuardScreens *guard = AccountGuardScreens::installed();
        if (!guard) {
            qWarning("accounts: no account guard screens");
            return;
        }
        if (what == u"revocation") {
            ProviderRevocationResult both;
            both.appleManualRevokeRequired = true;
            both.googleManualRevokeRequired = true;
            guard->showProviderRevocationDialog(both, true);
        } else if (what == u"retry") {
            guard->deletionFlowUi().retryDialog(true);
        } else {
            guard->showNotice(u"account-reactivation-dialog"_s, u"account.deleted.title"_s,
                u"account.deleted.body"_s, u"account.deleted.reactivate"_s, u"common.cancel"_s);
        }
    }
};

const RouteShot::Registrar<AccountsScenario> registrar;

} // namespace
