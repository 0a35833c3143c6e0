/*
 * Gives the profile pages their controllers and turns an avatar address into an image source. The
 * profile controller is a shared service found in the locator, while each nickname editor is made
 * anew around it and belongs to the page's `owner`.
 */
#include "app/screens/profile_screens.h"

#include "app/layout/notice_queue.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "components/cover_images.h"
#include "models/builtin_avatar.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

ProfileScreens *ProfileScreens::create(QQmlEngine *, QJSEngine *)
{
    return new ProfileScreens;
}

ProfileController *ProfileScreens::profile()
{
    // Null when no controller is registered, and createNicknameEditor() passes that null on.
    // Ownership is set explicitly because the engine may otherwise delete a parentless object that
    // an invokable returned.
    auto *controller = ServiceLocator::instance().find<ProfileController>();
    if (controller)
        QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

NicknameEditorController *ProfileScreens::createNicknameEditor(QObject *owner)
{
    // Runs at save time, so the translator is fetched then and not when the editor is made. It
    // captures nothing and therefore cannot outlive anything it uses.
    auto onSaved = [] {
        const auto text = Gates::translator();
        NoticeQueue::instance()->show(nullptr, text(u"profile.saved"_s),
            { { u"title"_s, text(u"profile.editTitle"_s) }, { u"duration"_s, 2000 } });
    };
    auto *editor = new NicknameEditorController(profile(), onSaved, owner);
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::CppOwnership);
    return editor;
}

bool ProfileScreens::deletionAvailable()
{
    // Seam: true once the account deletion flow replaces its stand-in.
    return false;
}

QString ProfileScreens::avatarSource(const QString &url, int side, qreal devicePixelRatio)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A built-in avatar resolves to a bundled resource, so an asset path "a/b.png" becomes
    // "qrc:/a/b.png"; other addresses go through the cover images.
    const QString asset = BuiltinAvatars::assetPathForUrl(trimmed);
    if (!asset.isEmpty())
        return u"qrc:/"_s + asset;
    return CoverImages::coverSource(trimmed, side, side / 2.0, devicePixelRatio, true).toString();
}
