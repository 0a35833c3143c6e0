#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QWebEngineUrlRequestJob;
class LookupMdictWebPage;

// Lets an MDict page of the card load only its dictionary's "mdict-resource" addresses (and
// inline data): every web, file or socket request is blocked before it leaves the engine.
class LookupMdictInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    int blocked() const { return m_blocked; }

private:
    int m_blocked = 0;
};

// Serves "mdict-resource://<bundle>/..." to the card's pages: "/" is the page itself, the rest
// comes from the library through the panel model ("mdictResource").
class LookupMdictSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;
    void attach(LookupMdictWebPage *page);
    void detach(LookupMdictWebPage *page);

private:
    QList<QPointer<LookupMdictWebPage>> m_pages;
};

// One MDict page of the card (the coordinator of its web view): what is loaded, its profile,
// the navigation rule, and its resources.
//   LookupMdictWebPage { id: page; panelModel: ...; html: ...; bundleId: ... }
//   WebEngineView { profile: page.profile; onNavigationRequested: page.allowsNavigation(...) }
class LookupMdictWebPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *panelModel READ panelModel WRITE setPanelModel NOTIFY changed)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY changed)
    Q_PROPERTY(QString bundleId READ bundleId WRITE setBundleId NOTIFY changed)
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    Q_PROPERTY(QString bridgeScript READ bridgeScript CONSTANT)
    Q_PROPERTY(int loads READ loads NOTIFY loadRequested)
    Q_PROPERTY(int blocked READ blocked NOTIFY changed)
public:
    explicit LookupMdictWebPage(QObject *parent = nullptr);
    ~LookupMdictWebPage() override;

    QObject *panelModel() const { return m_model; }
    void setPanelModel(QObject *model);
    QString html() const { return m_html; }
    void setHtml(const QString &html);
    QString bundleId() const { return m_bundleId; }
    void setBundleId(const QString &id);
    QQuickWebEngineProfile *profile();
    // The web channel's client, injected at document creation: the page's bridge speaks over it.
    static QString bridgeScript();
    int loads() const { return m_loads; }
    int blocked() const;

    QString loadedHtml() const { return m_loadedHtml; }
    QString loadedBundle() const { return m_loadedBundle; }

    Q_INVOKABLE bool allowsNavigation(const QUrl &url) const;
    // Loads the page unless it is the one loaded (a re-render that only adds the missing notice
    // does not reload it).
    Q_INVOKABLE void load();

    // For the scheme handler.
    void serve(QWebEngineUrlRequestJob *job);

Q_SIGNALS:
    void changed();
    // The view loads (or reloads) this address.
    void loadRequested(const QString &url);

private:
    QPointer<QObject> m_model;
    QString m_html;
    QString m_bundleId;
    QString m_loadedHtml;
    QString m_loadedBundle;
    int m_loads = 0;
};

// One resource request of a page waiting for the library's answer; gone with its job.
class LookupMdictResourceRequest : public QObject {
    Q_OBJECT
public:
    LookupMdictResourceRequest(QWebEngineUrlRequestJob *job, QObject *model);
public Q_SLOTS:
    void resourceReady(const QVariant &data, const QVariant &mimeType);

private:
    QPointer<QWebEngineUrlRequestJob> m_job;
    QPointer<QObject> m_model;
};

// The page's "mdict" handler on the web channel: [event, value] messages from the page's script.
class LookupMdictBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *panelModel READ panelModel WRITE setPanelModel NOTIFY panelModelChanged)
public:
    using QObject::QObject;
    QObject *panelModel() const { return m_model; }
    void setPanelModel(QObject *model);
    Q_INVOKABLE void post(const QJsonValue &message);

Q_SIGNALS:
    void panelModelChanged();

private:
    QPointer<QObject> m_model;
};

// The online dictionary page of the card (the coordinator of its web view): it stays on the
// link's site; links to other sites open in the browser, only when the user activated them.
class LookupOnlineWebPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *panelModel READ panelModel WRITE setPanelModel NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QUrl loadedUrl READ loadedUrl NOTIFY loadRequested)
    Q_PROPERTY(QString siteDomain READ siteDomainText NOTIFY loadRequested)
    Q_PROPERTY(QString userAgent READ userAgent CONSTANT)
    // The web view: its window's input tells a link the user activated from a script's.
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY changed)
public:
    using QObject::QObject;
    QObject *panelModel() const { return m_model; }
    void setPanelModel(QObject *model);
    QString address() const { return m_address; }
    void setAddress(const QString &address);
    QUrl loadedUrl() const { return m_loadedUrl; }
    QString siteDomainText() const { return m_siteDomain.value_or(QString()); }
    static QString userAgent();
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // How long after the user's last click or key in the card a link may still open outside.
    static constexpr qint64 userActivationMs = 1000;

    // Loads the link's address unless it is loaded already or is not an address.
    Q_INVOKABLE void load();
    Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool mainFrame, bool linkActivated);
    // The address to load in this page for a new-window request, or empty (opened outside or
    // refused).
    Q_INVOKABLE QUrl newWindow(const QUrl &url);

Q_SIGNALS:
    void changed();
    void loadRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openOutside(const QUrl &url);
    void watchWindow();
    bool recentlyActivated() const;
    QPointer<QObject> m_model;
    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;
    QElapsedTimer m_lastInput;
    QString m_address;
    QUrl m_loadedUrl;
    std::optional<QString> m_siteDomain;
};
