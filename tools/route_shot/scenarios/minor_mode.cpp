// --minor WHAT: the minor-mode screens in states a route alone cannot reach: "sheet" (the page
// with the PIN sheet open to set a new PIN), "confirm" (its second step), "on" (the page with
// minor mode on), "prompt" (the launch prompt over the shell), "mismatch" (the sheet back at its
// first step with the mismatch error under the field).

#include "app/app_paths.h"
#include "app/service_locator.h"
#include "player_shot_rig.h"
#include "scenario.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/storage/key_value_store.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickView>

using namespace Qt::StringLiterals;

namespace {

class MinorModeScenario : public RouteShot::Scenario {
public:
    MinorModeScenario()
        : Scenario(u"minor"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"minor"_s, u"the minor-mode screens: sheet, confirm, mismatch, on or prompt"_s,
            u"what"_s } };
    }

    void seed(RouteShot::Run &run) override
    {
        if (run.value(u"minor"_s) != u"prompt")
            return;
        KeyValueStore store;
        store.open(AppPaths::support());
        store.remove(MinorModeService::promptSuppressedKey);
        store.save();
    }

    void routed(RouteShot::Run &run) override
    {
        if (run.value(u"minor"_s) != u"on")
            return;
        if (auto *minor = ServiceLocator::instance().find<MinorModeService>())
            minor->enableWithPin(u"1234"_s);
    }

    void show(RouteShot::Run &run) override
    {
        const QString what = run.value(u"minor"_s);
        QQuickItem *root = run.view->contentItem();
        const bool entering = what == u"confirm" || what == u"mismatch";
        if (what == u"sheet" || entering) {
            if (QQuickItem *tile = PlayerShotRig::findShown(root, u"minor-mode-enable"_s))
                QMetaObject::invokeMethod(tile, "tapped");
            else
                qWarning("minor: no enable row");
            RouteShot::settle(400);
        }
        if (entering) {
            if (QQuickItem *sheet = PlayerShotRig::findShown(root, u"minor-mode-pin-sheet"_s)) {
                QObject *controller = sheet->property("sheet").value<QObject *>();
                if (controller)
                    QMetaObject::invokeMethod(controller, "submit", Q_ARG(QString, u"1234"_s));
                if (controller && what == u"mismatch")
                    QMetaObject::invokeMethod(controller, "submit", Q_ARG(QString, u"4321"_s));
            } else {
                qWarning("minor: no PIN sheet");
            }
        }
        RouteShot::settle(900);
    }
};

const RouteShot::Registrar<MinorModeScenario> registrar;

} // namespace
