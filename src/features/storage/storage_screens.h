#pragma once

#include "features/storage/storage_page_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class StorageService;

// What the storage page uses of the service graph.
struct StorageScreensInputs {
    StorageService *storage = nullptr; // none: nothing is measured or cleared
    Translator translate;
};

// The storage page's screens, built by the service graph; QML's `StorageScreens` singleton is
// the instance the graph built.
class StorageScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = StorageScreensInputs;
    explicit StorageScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static StorageScreens *create(QQmlEngine *, QJSEngine *);
    static void install(StorageScreens *screens);

    // "/settings/storage" in the Settings tab.
    Q_INVOKABLE StoragePageController *createStoragePage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;

private:
    Inputs m_in;
};
