#pragma once

#include "features/profile/avatar_crop_controller.h"
#include "features/profile/avatar_edit_controller.h"
#include "features/profile/nickname_editor_controller.h"
#include "features/profile/profile_controller.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AudioPlayerService;
class MinorModeService;
class QJSEngine;
class QQmlEngine;

// What the profile pages use of the service graph.
struct ProfileScreensInputs {
    ProfileController *profile = nullptr;
    MinorModeService *minorMode = nullptr; // on: the account cannot be deleted here
    AudioPlayerService *player = nullptr; // stopped before the deletion
    // The account deletion flow while `mounted` answers true. None: nothing is deleted.
    std::function<QCoro::Task<>(std::function<bool()> mounted)> deleteAccount;
    Translator translate;
};

// The profile pages' screens, built by the service graph; QML's `ProfileScreens` singleton is
// the instance the graph built.
class ProfileScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = ProfileScreensInputs;
    explicit ProfileScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static ProfileScreens *create(QQmlEngine *, QJSEngine *);
    static void install(ProfileScreens *screens);

    // The graph's profile controller (lives for the process).
    Q_INVOKABLE ProfileController *profile() const;
    // The nickname sheet's state, owned by the sheet.
    Q_INVOKABLE NicknameEditorController *createNicknameEditor(QObject *owner) const;
    // The avatar page's state, owned by the page.
    Q_INVOKABLE AvatarEditController *createAvatarEdit(QObject *owner) const;
    // The crop page's state for the picked bytes (the route's arguments); Done closes the
    // route with the square as its result.
    Q_INVOKABLE AvatarCropController *createAvatarCrop(QObject *route, QObject *owner) const;
    // The editor's "Delete account" entry: refused with a notice while minor mode is on (true
    // then; the page asks for confirmation otherwise).
    Q_INVOKABLE bool deletionBlocked(QObject *context) const;
    // After the confirmation: stops the player and runs the deletion flow while `page` lives.
    Q_INVOKABLE void deleteAccount(QObject *page) const;
    // The image for an avatar URL: a built-in picture from the app's own assets, anything
    // else through the image cache, cut to a circle of `side`.
    Q_INVOKABLE static QString avatarSource(const QString &url, int side, qreal devicePixelRatio);

private:
    Inputs m_in;
};
