#include "features/profile/profile_screens.h"

#include "app/screens/account_guard_screens.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "components/cover_images.h"
#include "models/builtin_avatar.h"
#include "services/audio/audio_player_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"

#include <QQmlEngine>
#include <functional>

using namespace Qt::StringLiterals;

ProfileScreens *ProfileScreens::create(QQmlEngine *, QJSEngine *)
{
    return new ProfileScreens;
}

ProfileController *ProfileScreens::profile()
{
    auto *controller = ServiceLocator::instance().find<ProfileController>();
    if (controller)
        QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

NicknameEditorController *ProfileScreens::createNicknameEditor(QObject *owner)
{
    auto onSaved = [] {
        const auto text = Gates::translator();
        NoticeQueue::instance()->show(nullptr, text(u"profile.saved"_s),
            { { u"title"_s, text(u"profile.editTitle"_s) }, { u"duration"_s, 2000 } });
    };
    auto *editor = new NicknameEditorController(profile(), onSaved, owner);
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::CppOwnership);
    return editor;
}

namespace {
void avatarNotice(const QString &key)
{
    const auto text = Gates::translator();
    NoticeQueue::instance()->show(
        nullptr, text(key), { { u"title"_s, text(u"profile.avatar"_s) }, { u"duration"_s, 2000 } });
}
} // namespace

AvatarEditController *ProfileScreens::createAvatarEdit(QObject *owner)
{
    AvatarEditController::Hooks hooks;
    hooks.notify = avatarNotice;
    hooks.openCrop = [](const QByteArray &bytes) -> QFuture<QVariant> {
        Navigator *root = AppNav::rootNavigator();
        NavRoute *route
            = root ? root->pushNamed(u"/settings/profile/avatar/crop"_s, QVariant(bytes)) : nullptr;
        if (!route)
            throw std::runtime_error("the crop page did not open");
        return route->resultFuture();
    };
    auto *controller = new AvatarEditController(profile(), std::move(hooks), owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

AvatarCropController *ProfileScreens::createAvatarCrop(QObject *route, QObject *owner)
{
    QPointer<NavRoute> target(qobject_cast<NavRoute *>(route));
    const QByteArray bytes = target ? target->arguments().toByteArray() : QByteArray();
    auto *controller = new AvatarCropController(bytes, avatarNotice, owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    QObject::connect(
        controller, &AvatarCropController::finished, controller, [target](const QByteArray &png) {
            Navigator *root = AppNav::rootNavigator();
            if (target && root)
                root->close(target, QVariant(png));
        });
    return controller;
}

bool ProfileScreens::deletionBlocked(QObject *context)
{
    auto *minor = ServiceLocator::instance().find<MinorModeService>();
    if (!minor || !minor->isEnabled())
        return false;
    const auto text = Gates::translator();
    NoticeQueue::instance()->show(context, text(u"account.delete.minorModeBlocked"_s),
        { { u"title"_s, text(u"account.delete"_s) }, { u"duration"_s, 3000 }, { u"closePrevious"_s, true } });
    return true;
}

namespace {
QCoro::Task<> runDeletion(QPointer<QObject> page)
{
    Log::info(u"Account deletion requested from profile editor"_s);
    if (auto *player = ServiceLocator::instance().find<AudioPlayerService>())
        co_await player->stop();
    if (!page)
        co_return;
    // Named, not a temporary inside the co_await: GCC 12 destroys such a lambda twice, and this
    // one holds a guard on the page, so its weak count ended one short and the QML engine's
    // teardown freed the page's guard data twice.
    const std::function<bool()> mounted = [page] { return !page.isNull(); };
    co_await AccountGuardScreens::deleteAccount(mounted);
}
} // namespace

void ProfileScreens::deleteAccount(QObject *page)
{
    runDeletion(QPointer<QObject>(page));
}

QString ProfileScreens::avatarSource(const QString &url, int side, qreal devicePixelRatio)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString asset = BuiltinAvatars::assetPathForUrl(trimmed);
    if (!asset.isEmpty())
        return u"qrc:/"_s + asset;
    return CoverImages::coverSource(trimmed, side, side / 2.0, devicePixelRatio, true).toString();
}
