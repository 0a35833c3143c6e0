#pragma once

#include "features/profile/avatar_crop_controller.h"
#include "features/profile/avatar_edit_controller.h"
#include "features/profile/nickname_editor_controller.h"
#include "features/profile/profile_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the profile pages get from the service graph.
class ProfileScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static ProfileScreens *create(QQmlEngine *, QJSEngine *);

    // The registered profile controller (lives for the process).
    Q_INVOKABLE static ProfileController *profile();
    // The nickname sheet's state, owned by the sheet.
    Q_INVOKABLE static NicknameEditorController *createNicknameEditor(QObject *owner);
    // The avatar page's state, owned by the page.
    Q_INVOKABLE static AvatarEditController *createAvatarEdit(QObject *owner);
    // The crop page's state for the picked bytes (the route's arguments); Done closes the
    // route with the square as its result.
    Q_INVOKABLE static AvatarCropController *createAvatarCrop(QObject *route, QObject *owner);
    // The editor's "Delete account" entry: refused with a notice while minor mode is on (true
    // then; the page asks for confirmation otherwise).
    Q_INVOKABLE static bool deletionBlocked(QObject *context);
    // After the confirmation: stops the player and runs the deletion flow while `page` lives.
    Q_INVOKABLE static void deleteAccount(QObject *page);
    // The image for an avatar URL: a built-in picture from the app's own assets, anything
    // else through the image cache, cut to a circle of `side`.
    Q_INVOKABLE static QString avatarSource(const QString &url, int side, qreal devicePixelRatio);
};
