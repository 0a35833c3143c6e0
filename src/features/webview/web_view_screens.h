#pragma once

#include "features/webview/web_view_page_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the in-app web page uses of the service graph.
struct WebViewScreensInputs {
    Translator translate;
};

// The in-app web page's screens, built by the service graph; QML's `WebViewScreens` singleton
// is the instance the graph built.
class WebViewScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = WebViewScreensInputs;
    explicit WebViewScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static WebViewScreens *create(QQmlEngine *, QJSEngine *);
    static void install(WebViewScreens *screens);

    // "/webview": the argument is {title, url}.
    Q_INVOKABLE WebViewPageController *createWebViewPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;

    // Whether the web engine's QML can be loaded (the page shows the address otherwise).
    static bool webEngineAvailable();

private:
    Inputs m_in;
};
