#pragma once

#include "features/corrections/correction_review_controller.h"
#include "features/storage/storage_page_controller.h"
#include "features/webview/web_view_page_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The pages around the main road: the storage page, the in-app web page and the correction
// review page.
class PeripheryScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static PeripheryScreens *create(QQmlEngine *, QJSEngine *);

    // "/settings/storage" in the Settings tab.
    Q_INVOKABLE static StoragePageController *createStoragePage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // "/webview": the argument is {title, url}.
    Q_INVOKABLE static WebViewPageController *createWebViewPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // "/settings/subtitle-corrections", in developer mode.
    Q_INVOKABLE static CorrectionReviewController *createCorrectionReview(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);

    // Whether the web engine's QML can be loaded (the page shows the address otherwise).
    static bool webEngineAvailable();
};
