/*
 * Creates the controllers behind the profile pages and connects them to notices, navigation and
 * account deletion. For a gallery picture, the edit controller's hook pushes the crop route and
 * returns its future; the crop controller's finished signal closes that route with the PNG, which
 * completes the future. Created controllers are children of the owner passed in and are kept from
 * QML's garbage collector. Deletion is a separate path: deletionBlocked is asked first, then
 * deleteAccount runs.
 */
#include "features/profile/profile_screens.h"

#include "components/cover_images.h"
#include "models/builtin_avatar.h"
#include "services/audio/audio_player_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/screens/built_screens.h"

#include <QPointer>
#include <QQmlEngine>
#include <functional>

using namespace Qt::StringLiterals;

ProfileScreens::ProfileScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

// QML calls this to obtain its singleton, so install() must have run before a page first uses it.
ProfileScreens *ProfileScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<ProfileScreens>::forEngine();
}

void ProfileScreens::install(ProfileScreens *screens)
{
    BuiltScreens<ProfileScreens>::install(screens);
}

ProfileController *ProfileScreens::profile() const
{
    // QML may take ownership of a parentless object returned by an invokable and collect it; this
    // controller is shared and must outlive the pages.
    if (m_in.profile)
        QQmlEngine::setObjectOwnership(m_in.profile, QQmlEngine::CppOwnership);
    return m_in.profile;
}

NicknameEditorController *ProfileScreens::createNicknameEditor(QObject *owner) const
{
    // Copied into the callback, so the notice does not depend on this object still existing.
    const Translator text = m_in.translate;
    auto onSaved = [text] {
        NoticeQueue::instance()->show(nullptr, text(u"profile.saved"_s),
            { { u"title"_s, text(u"profile.editTitle"_s) }, { u"duration"_s, 2000 } });
    };
    // The parent deletes the editor; the ownership call below keeps the script engine from
    // deleting it earlier.
    auto *editor = new NicknameEditorController(profile(), onSaved, owner);
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::CppOwnership);
    return editor;
}

namespace {
// Shared by the edit and crop controllers, which report by text key; the translation happens when
// the notice is shown.
std::function<void(const QString &)> avatarNotice(Translator text)
{
    return [text](const QString &key) {
        NoticeQueue::instance()->show(
            nullptr, text(key), { { u"title"_s, text(u"profile.avatar"_s) }, { u"duration"_s, 2000 } });
    };
}
} // namespace

AvatarEditController *ProfileScreens::createAvatarEdit(QObject *owner) const
{
    AvatarEditController::Hooks hooks;
    hooks.notify = avatarNotice(m_in.translate);
    // Passes the picked bytes as the route's arguments, where createAvatarCrop reads them back.
    hooks.openCrop = [](const QByteArray &bytes) -> QFuture<QVariant> {
        Navigator *root = AppNav::rootNavigator();
        NavRoute *route
            = root ? root->pushNamed(u"/settings/profile/avatar/crop"_s, QVariant(bytes)) : nullptr;
        // Covers both a missing navigator and a refused push. pickedBytes catches the exception
        // and reports a failed pick.
        if (!route)
            throw std::runtime_error("the crop page did not open");
        return route->resultFuture();
    };
    auto *controller = new AvatarEditController(profile(), std::move(hooks), owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

AvatarCropController *ProfileScreens::createAvatarCrop(QObject *route, QObject *owner) const
{
    // An object that is no NavRoute gives a null target: the controller then gets empty bytes, and
    // finishing closes nothing.
    QPointer<NavRoute> target(qobject_cast<NavRoute *>(route));
    const QByteArray bytes = target ? target->arguments().toByteArray() : QByteArray();
    auto *controller = new AvatarCropController(bytes, avatarNotice(m_in.translate), owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    // With the controller as context, the connection ends when it is destroyed. The route is held
    // weakly, since it may go away before Done.
    QObject::connect(
        controller, &AvatarCropController::finished, controller, [target](const QByteArray &png) {
            Navigator *root = AppNav::rootNavigator();
            // Closes this very route, not whichever is on top, and its result is what awaitCrop is
            // waiting for.
            if (target && root)
                root->close(target, QVariant(png));
        });
    return controller;
}

// Without a minor mode service, deletion is not blocked.
bool ProfileScreens::deletionBlocked(QObject *context) const
{
    if (!m_in.minorMode || !m_in.minorMode->isEnabled())
        return false;
    const Translator &text = m_in.translate;
    NoticeQueue::instance()->show(context, text(u"account.delete.minorModeBlocked"_s),
        { { u"title"_s, text(u"account.delete"_s) }, { u"duration"_s, 3000 }, { u"closePrevious"_s, true } });
    return true;
}

namespace {
// The guarded pointers and the function are held by value, so they last across the waits even if
// the screens object goes away.
QCoro::Task<> runDeletion(QPointer<QObject> page, QPointer<AudioPlayerService> player,
    std::function<QCoro::Task<>(std::function<bool()>)> deleteAccount)
{
    Log::info(u"Account deletion requested from profile editor"_s);
    // Playback stops before the account is touched.
    if (player)
        co_await player->stop();
    // Tested after the stop, because the page may have closed during that wait; the deletion then
    // does not start.
    if (!page || !deleteAccount)
        co_return;
    // Named, not a temporary inside the co_await: GCC 12 destroys such a lambda twice, and this
    // one holds a guard on the page, so its weak count ended one short and the QML engine's
    // teardown freed the page's guard data twice.
    const std::function<bool()> mounted = [page] { return !page.isNull(); };
    co_await deleteAccount(mounted);
}
} // namespace

// Returns at once, while the coroutine carries on by itself; the page gets no result from this
// call.
void ProfileScreens::deleteAccount(QObject *page) const
{
    runDeletion(QPointer<QObject>(page), QPointer<AudioPlayerService>(m_in.player), m_in.deleteAccount);
}

QString ProfileScreens::avatarSource(const QString &url, int side, qreal devicePixelRatio)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Built-in pictures are saved as public URLs, so they are recognised here and loaded from the
    // app's resources without the network.
    const QString asset = BuiltinAvatars::assetPathForUrl(trimmed);
    if (!asset.isEmpty())
        return u"qrc:/"_s + asset;
    // Half the side as corner radius makes the square a circle: a side of 80 gives a radius of 40.
    return CoverImages::coverSource(trimmed, side, side / 2.0, devicePixelRatio, true).toString();
}
