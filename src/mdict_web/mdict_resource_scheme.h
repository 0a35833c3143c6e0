#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWebEngineUrlSchemeHandler>
#include <QtQml/qqmlregistration.h>

class MdictService;
class QQuickWebEngineProfile;

// Answers "mdict-resource://<bundle id>/<path>" requests of one web profile for the bundles
// whose pages are on show: "/" is the page itself, every other path a resource of the bundle
// (style sheets rewritten). Anything else fails as not found.
class MdictSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The handler of `profile`, installed on first use.
    static MdictSchemeHandler *forProfile(QQuickWebEngineProfile *profile);

    void showPage(QObject *owner, MdictService *mdict, const QString &bundleId, const QString &html);
    void dropPage(QObject *owner);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    int served() const { return m_served; }
    int refused() const { return m_refused; }

Q_SIGNALS:
    void answered();
    // A request for a resource of the bundle of that host failed (not found, too large or
    // unreadable).
    void refusedFor(const QString &host);

private:
    struct Page {
        QPointer<MdictService> mdict;
        QString bundleId;
        QString html;
    };
    QHash<QObject *, Page> m_pages;
    int m_served = 0;
    int m_refused = 0;
};

// The QML side: put one next to a WebEngineView that shows an MDict entry page.
//   MdictResourceScheme { profile: view.profile; mdict: ...; bundleId: ...; html: ... }
//   WebEngineView { id: view; url: scheme.documentUrl }
class MdictResourceScheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *profile READ profile WRITE setProfile NOTIFY changed)
    Q_PROPERTY(QObject *mdict READ mdict WRITE setMdict NOTIFY changed)
    Q_PROPERTY(QString bundleId READ bundleId WRITE setBundleId NOTIFY changed)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY changed)
    Q_PROPERTY(QString documentUrl READ documentUrl NOTIFY changed)
    Q_PROPERTY(int served READ served NOTIFY answered)
    Q_PROPERTY(int refused READ refused NOTIFY answered)
    Q_PROPERTY(bool registered READ registered CONSTANT)
public:
    explicit MdictResourceScheme(QObject *parent = nullptr);
    ~MdictResourceScheme() override;

    QObject *profile() const;
    void setProfile(QObject *profile);
    QObject *mdict() const;
    void setMdict(QObject *mdict);
    QString bundleId() const { return m_bundleId; }
    void setBundleId(const QString &id);
    QString html() const { return m_html; }
    void setHtml(const QString &html);
    QString documentUrl() const;
    int served() const;
    int refused() const;

    // The address a page's reference becomes ("" for anything unsafe).
    Q_INVOKABLE QString resourceUrl(const QString &reference) const;
    // Whether the scheme was registered before the web engine started.
    static bool registered();

Q_SIGNALS:
    void changed();
    void answered();
    // A resource of this page's bundle was not served.
    void resourceMissing();

private:
    void publish();

    QPointer<QQuickWebEngineProfile> m_profile;
    QPointer<MdictService> m_mdict;
    QPointer<MdictSchemeHandler> m_handler;
    QString m_bundleId;
    QString m_html;
};
