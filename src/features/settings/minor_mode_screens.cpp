/*
 * Makes the controllers for the minor-mode page, its PIN sheet and the launch prompt, wiring each
 * to the services in m_in. Each create method fills a Services struct with weak pointers and
 * closures, then hands the new controller to its QObject owner. The closures copy what they need
 * instead of capturing this, so they don't depend on this object's lifetime.
 */
#include "features/settings/minor_mode_screens.h"

#include "features/main/main_shell_controller.h"
#include "services/audio/audio_player_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/queue/play_queue_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"
#include "shell/screens/built_screens.h"

#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {

// QML may garbage-collect a parentless object that an invokable returns; explicit C++ ownership
// leaves deletion to the QObject parent.
template<typename T> T *owned(T *controller)
{
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace

MinorModeScreens::MinorModeScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

MinorModeScreens *MinorModeScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<MinorModeScreens>::forEngine();
}

void MinorModeScreens::install(MinorModeScreens *screens)
{
    BuiltScreens<MinorModeScreens>::install(screens);
}

MinorModePageController *MinorModeScreens::createMinorModePage(
    const QVariant &, const QVariant &, QObject *owner) const
{
    MinorModePageController::Services s;
    s.minorMode = m_in.minorMode;
    QPointer<AudioPlayerService> player(m_in.player);
    QPointer<PlayQueueService> queue(m_in.queue);
    s.sweep = [player, queue] { return sweepExplicitPlayback(player, queue); };
    const Translator text = m_in.translate;
    s.toast = [text](const QString &messageKey, int minutes) {
        QString message = text(messageKey);
        // A count of 5 puts "5" in place of "@minutes"; the -1 passed by messages without a count
        // leaves the text as it is.
        if (minutes >= 0)
            message.replace(u"@minutes"_s, QString::number(minutes));
        NoticeQueue::instance()->show(nullptr, message,
            { { u"title"_s, text(u"minorMode.title"_s) }, { u"duration"_s, 2000 },
                { u"closePrevious"_s, true } });
    };
    return owned(new MinorModePageController(std::move(s), owner));
}

MinorModePinSheetController *MinorModeScreens::createPinSheet(
    const QString &titleKey, const QString &confirmTitleKey, QObject *owner) const
{
    return owned(new MinorModePinSheetController(titleKey, confirmTitleKey, owner));
}

MinorModePromptController *MinorModeScreens::createLaunchPrompt(
    MainShellController *shell, QObject *owner) const
{
    MinorModePromptController::Services s;
    s.minorMode = m_in.minorMode;
    QPointer<MainShellController> guard(shell);
    s.openMinorModePage = [guard] {
        if (!guard)
            return;
        // The settings tab is selected first, so that the page pushed next lands in the tab on
        // screen. If the push throws, the tab stays selected and the failure is logged instead of
        // reaching the QML caller.
        guard->switchTabForNav(NavIds::settings);
        try {
            AppNav::pushInTab(u"/settings/minor-mode"_s, NavIds::settings, {}, true);
        } catch (const std::exception &e) {
            Log::warning(u"[MinorMode] cannot open its page: "_s + QString::fromUtf8(e.what()));
        }
    };
    return owned(new MinorModePromptController(std::move(s), owner));
}
