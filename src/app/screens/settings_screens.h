#pragma once

#include "features/settings/local_dict_page_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the Settings tab's pages get from the service graph.
class SettingsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static SettingsScreens *create(QQmlEngine *, QJSEngine *);

    // The dictionary settings page ("/settings/local-dict", in the Settings tab or over the
    // whole window; it reads neither argument nor tab), owned by `owner`.
    Q_INVOKABLE static LocalDictPageController *createLocalDictPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
};
