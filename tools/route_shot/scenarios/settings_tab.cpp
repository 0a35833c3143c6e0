// --settings WHAT: the Settings tab and its pages in the states a picture cannot reach by a
// route alone: "signed-in" (a user with a nickname and a phone), "theme" (the theme sheet
// open), "dev" (the About page with developer mode on), "feedback" (the form filled in, with
// the context of an episode).

#include "app/service_locator.h"
#include "player_shot_rig.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"
#include "services/dev_mode/dev_mode_service.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickView>

using namespace Qt::StringLiterals;

namespace {

class SettingsScenario : public RouteShot::Scenario {
public:
    SettingsScenario()
        : Scenario(u"settings"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"settings"_s, u"the settings tab's state: signed-in, theme, dev or feedback"_s,
            u"what"_s } };
    }

    // Once the route is open: start-up has published its own (empty) session by then.
    void routed(RouteShot::Run &run) override
    {
        const QString what = run.value(u"settings"_s);
        auto &locator = ServiceLocator::instance();
        if (what == u"signed-in" || what == u"theme") {
            if (auto *auth = locator.find<AuthController>()) {
                auto session = std::make_shared<AuthSession>();
                session->accessToken = u"shot-token"_s;
                session->userId = u"shot-user"_s;
                session->nickname = u"Merle"_s;
                session->phone = u"+8613812345678"_s;
                auth->setSession(session);
            }
        }
        if (what == u"dev") {
            if (auto *dev = locator.find<DevModeService>(); dev && !dev->enabled())
                dev->toggle();
        }
    }

    void show(RouteShot::Run &run) override
    {
        const QString what = run.value(u"settings"_s);
        QQuickItem *root = run.view->contentItem();
        if (what == u"theme") {
            if (QQuickItem *tile = PlayerShotRig::findShown(root, u"settings-theme"_s))
                QMetaObject::invokeMethod(tile, "tapped");
            else
                qWarning("settings: no theme row");
        } else if (what == u"feedback") {
            QQuickItem *description = PlayerShotRig::findShown(root, u"feedback-description-field"_s);
            QQuickItem *contact = PlayerShotRig::findShown(root, u"feedback-contact-field"_s);
            if (description && contact) {
                description->setProperty("text",
                    u"The subtitles drift about two seconds behind the audio after the first ten minutes."_s);
                contact->setProperty("text", u"merle@example.org"_s);
            } else {
                qWarning("settings: no feedback form");
            }
        }
        RouteShot::settle(900);
    }
};

const RouteShot::Registrar<SettingsScenario> registrar;

} // namespace
