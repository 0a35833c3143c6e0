#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The in-app web page ("/webview"): one http(s) address in an embedded web view, with a veil
// while a page loads, an error view with Retry after a failed main-frame load, and a refresh
// button once the view exists. The view follows links inside itself, but only http(s): other
// schemes (mail, phone) go to the system and the rest are dropped. The page offers the web
// content no bridge to the app.
class WebViewPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the app makes the page's controller")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QUrl url READ url CONSTANT)
    Q_PROPERTY(QString address READ address CONSTANT)
    // The web engine can be used and `url` may be loaded.
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool canReload READ canReload NOTIFY changed)
public:
    enum class Navigation { Load, ToSystem, Drop };
    Q_ENUM(Navigation)

    struct Options {
        QString title;
        QUrl url;
        bool webEngineAvailable = true;
        QString loadFailedText = QStringLiteral("Failed to load page"); // the translated generic text
        std::function<void(const QUrl &)> openExternally; // none: nothing goes to the system
    };
    explicit WebViewPageController(Options options, QObject *parent = nullptr);

    static bool isWebAddress(const QUrl &url);
    static Navigation navigationFor(const QUrl &url);

    QString title() const { return m_options.title; }
    QUrl url() const { return m_options.url; }
    QString address() const { return m_options.url.toDisplayString(); }
    bool available() const { return m_available; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_error.has_value(); }
    QString error() const { return m_error.value_or(QString()); }
    bool canReload() const { return m_created; }

    // Events of the web view.
    Q_INVOKABLE void viewCreated();
    Q_INVOKABLE void loadStarted();
    Q_INVOKABLE void loadStopped();
    // mainFrame: 1 main frame, 0 a sub-resource, -1 the view does not say.
    Q_INVOKABLE void loadFailed(int mainFrame, const QString &description);
    // Whether the view may go to `url` (a link, a redirect, a new window); hands mail and
    // phone links to the system.
    Q_INVOKABLE bool allowNavigation(const QUrl &url);
    // Retry and refresh: the page's own address again, not where the user has gone since.
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void changed();
    void loadRequested(const QUrl &url);

private:
    Options m_options;
    bool m_available = false;
    bool m_created = false;
    bool m_loading = true;
    std::optional<QString> m_error;
};
