// --screen-lookup STATE: the screen lookup section of the dictionary settings page (push
// /settings/local-dict with it) over a host end that answers as a host with accessibility granted
// would, for a signed-in user. STATE: "on", "off", "recording" (a shortcut being recorded),
// "alert" (the shortcut taken by another app, and enhanced lookup still without screen
// recording), "dialog" (the shortcut taken while no section shows: the issue dialog) or
// "wayland" (a Wayland desktop without the portal's shortcuts: the trigger restricted).

#include "app/app_paths.h"
#include "app/service_locator.h"
#include "channel_names.h"
#include "features/screen_lookup/screen_lookup_controller.h"
#include "features/screen_lookup/screen_lookup_section_controller.h"
#include "method_channel.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"
#include "services/screen_lookup/screen_lookup_settings.h"
#include "services/storage/key_value_store.h"
#include "shell/navigation/app_nav.h"

#include <QQuickItem>
#include <QQuickView>

using namespace Qt::StringLiterals;

namespace {

QQuickItem *findShown(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findShown(child, name))
            return found;
    return nullptr;
}

class ScreenLookupScenario : public RouteShot::Scenario {
public:
    ScreenLookupScenario()
        : Scenario(u"screen-lookup"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"screen-lookup"_s,
            u"the dictionary settings' screen lookup section: on, off, recording, alert, dialog or wayland"_s,
            u"state"_s } };
    }

    void seed(RouteShot::Run &run) override
    {
        const QString state = run.value(u"screen-lookup"_s);
        KeyValueStore store;
        store.open(AppPaths::support());
        store.setValue(ScreenLookupSettings::enabledKey, state != u"off");
        store.setValue(ScreenLookupSettings::enhancedKey, state == u"alert");
        store.save();
    }

    void started(RouteShot::Run &run) override
    {
        m_conflict = run.value(u"screen-lookup"_s) == u"dialog";
        m_wayland = run.value(u"screen-lookup"_s) == u"wayland";
        auto host
            = std::make_shared<MethodChannel>(run.messenger, ChannelNames::screenLookup, ChannelSide::Host);
        host->setMethodCallHandler([this](const QString &method, const QVariant &, const MethodReply &reply) {
            if (method == u"configure")
                reply(MethodResult::success(m_wayland ? u"restricted"_s
                        : m_conflict                  ? u"conflict"_s
                                                      : u"ok"_s));
            else if (method == u"permissions")
                reply(MethodResult::success(
                    QVariantMap { { u"accessibility"_s, true }, { u"screenRecording"_s, false },
                        { u"screenRecordingSupported"_s, !m_wayland }, { u"waylandSession"_s, m_wayland } }));
            else if (method == u"health")
                reply(MethodResult::success(QVariantMap { { u"secureInputHolder"_s, QVariant() },
                    { u"secureInputPid"_s, QVariant() }, { u"systemShortcut"_s, false } }));
            else
                reply(MethodResult::success());
        });
        run.keep(host);
    }

    void show(RouteShot::Run &run) override
    {
        const QString state = run.value(u"screen-lookup"_s);
        auto &locator = ServiceLocator::instance();
        auto *controller = locator.find<ScreenLookupController>();
        if (!controller) {
            qWarning("screen lookup: no controller");
            return;
        }
        // Signing in configures the host again (the app asked before this host end was there).
        if (auto *auth = locator.find<AuthController>()) {
            auto session = std::make_shared<AuthSession>();
            session->accessToken = u"shot-token"_s;
            session->userId = u"shot-user"_s;
            session->nickname = u"Merle"_s;
            auth->setSession(session);
        }
        controller->refreshPermissions();
        RouteShot::settle(600);
        if (state == u"dialog")
            return;
        QQuickItem *section = findShown(run.view->contentItem(), u"screen-lookup-section"_s);
        if (!section) {
            qWarning("screen lookup: no section (push /settings/local-dict)");
            return;
        }
        // The page scrolled to its end, where the section is.
        for (QQuickItem *up = section->parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                up->setProperty(
                    "contentY", std::max<qreal>(0, up->property("contentHeight").toReal() - up->height()));
                break;
            }
        }
        if (state == u"alert") {
            // Taken once the section shows, so the section tells it (no dialog).
            m_conflict = true;
            ScreenLookupHotkey k;
            k.modifiers = { HotkeyModifier::Control, HotkeyModifier::Shift };
            k.usbHidUsage = ScreenLookupHotkey::keyboardPage + 0x0E;
            k.keyLabel = u"K"_s;
            controller->setHotkey(k);
        } else if (state == u"recording") {
            if (auto *s = qobject_cast<ScreenLookupSectionController *>(
                    section->property("section").value<QObject *>()))
                s->startRecording();
        }
        RouteShot::settle(500);
    }

private:
    bool m_conflict = false;
    bool m_wayland = false;
};

const RouteShot::Registrar<ScreenLookupScenario> registrar;

} // namespace
