#include "features/settings/minor_mode_screens.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/main/main_shell_controller.h"
#include "services/audio/audio_player_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/queue/play_queue_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"

#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {

template<typename T> T *owned(T *controller)
{
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace

MinorModeScreens *MinorModeScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new MinorModeScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

MinorModePageController *MinorModeScreens::createMinorModePage(
    const QVariant &, const QVariant &, QObject *owner)
{
    MinorModePageController::Services s;
    s.minorMode = ServiceLocator::instance().find<MinorModeService>();
    s.sweep = []() -> QCoro::Task<> {
        auto &locator = ServiceLocator::instance();
        co_await sweepExplicitPlayback(locator.find<AudioPlayerService>(), locator.find<PlayQueueService>());
    };
    s.toast = [](const QString &messageKey, int minutes) {
        const Translator text = Gates::translator();
        QString message = text(messageKey);
        if (minutes >= 0)
            message.replace(u"@minutes"_s, QString::number(minutes));
        NoticeQueue::instance()->show(nullptr, message,
            { { u"title"_s, text(u"minorMode.title"_s) }, { u"duration"_s, 2000 },
                { u"closePrevious"_s, true } });
    };
    return owned(new MinorModePageController(std::move(s), owner));
}

MinorModePinSheetController *MinorModeScreens::createPinSheet(
    const QString &titleKey, const QString &confirmTitleKey, QObject *owner)
{
    return owned(new MinorModePinSheetController(titleKey, confirmTitleKey, owner));
}

MinorModePromptController *MinorModeScreens::createLaunchPrompt(MainShellController *shell, QObject *owner)
{
    MinorModePromptController::Services s;
    s.minorMode = ServiceLocator::instance().find<MinorModeService>();
    QPointer<MainShellController> guard(shell);
    s.openMinorModePage = [guard] {
        if (!guard)
            return;
        guard->switchTabForNav(NavIds::settings);
        try {
            AppNav::pushInTab(u"/settings/minor-mode"_s, NavIds::settings, {}, true);
        } catch (const std::exception &e) {
            Log::warning(u"[MinorMode] cannot open its page: "_s + QString::fromUtf8(e.what()));
        }
    };
    return owned(new MinorModePromptController(std::move(s), owner));
}
