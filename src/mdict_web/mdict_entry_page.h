#pragma once

#include <QAtomicInt>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QWebEngineUrlRequestInterceptor>
#include <QtQml/qqmlregistration.h>

class MdictService;
#include <QQuickWebEngineProfile>

// Lets a page of the MDict profile load nothing but "mdict-resource" addresses (and about:blank):
// every web, file, socket or other request is blocked before it leaves the engine, whatever
// the page's markup or policy says.
class MdictRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    int blocked() const { return m_blocked.loadRelaxed(); }

Q_SIGNALS:
    void blockedChanged();

private:
    QAtomicInt m_blocked;
};

// The web side of MDict pages, one per QML engine: a profile of their own (off the record, no
// disk cache, no persistent cookies) with the request interceptor and the scheme handler, the
// navigation rule and the page script.
//   WebEngineView { profile: MdictWeb.profile; ... }
class MdictWeb : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    Q_PROPERTY(int blocked READ blocked NOTIFY blockedChanged)
    Q_PROPERTY(bool scriptReady READ scriptReady CONSTANT)
public:
    explicit MdictWeb(QObject *parent = nullptr);

    QQuickWebEngineProfile *profile();
    int blocked() const;
    // The page script: the web channel client, the bridge adapter and the interaction script.
    // Read once per process; empty when a part is missing.
    static QString pageScript();
    static bool scriptReady() { return !pageScript().isEmpty(); }

    Q_INVOKABLE bool allowsNavigation(const QUrl &url, const QString &bundleId) const;

Q_SIGNALS:
    void blockedChanged();

private:
    QQuickWebEngineProfile *m_profile = nullptr;
    MdictRequestInterceptor *m_interceptor = nullptr;
};

// Builds the page of one entry: the bundle as the MDict service lists it now (so a changed
// definition language applies at once), the accent and the dark flag. Rebuilt whenever one of
// them or the bundle list changes; `identity` changes with everything that reloads the page.
class MdictEntryPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *mdict READ mdict WRITE setMdict NOTIFY inputChanged)
    Q_PROPERTY(QString bundleId MEMBER m_bundleId WRITE setBundleId NOTIFY inputChanged)
    Q_PROPERTY(QString headword MEMBER m_headword WRITE setHeadword NOTIFY inputChanged)
    Q_PROPERTY(QString record MEMBER m_record WRITE setRecord NOTIFY inputChanged)
    Q_PROPERTY(QString accent MEMBER m_accent WRITE setAccent NOTIFY inputChanged)
    Q_PROPERTY(bool dark MEMBER m_dark WRITE setDark NOTIFY inputChanged)
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    Q_PROPERTY(QString identity READ identity NOTIFY pageChanged)
public:
    explicit MdictEntryPage(QObject *parent = nullptr);

    QObject *mdict() const;
    void setMdict(QObject *mdict);
    void setBundleId(const QString &id);
    void setHeadword(const QString &word);
    void setRecord(const QString &html);
    void setAccent(const QString &accent);
    void setDark(bool dark);
    QString page() const { return m_page; }
    QString identity() const { return m_identity; }

Q_SIGNALS:
    void inputChanged();
    void pageChanged();

private:
    void scheduleBuild();
    void build();

    QPointer<MdictService> m_mdict;
    QString m_bundleId;
    QString m_headword;
    QString m_record;
    QString m_accent = QStringLiteral("american");
    bool m_dark = false;
    bool m_pending = false;
    QString m_page;
    QString m_identity;
};

// The page's "mdict" handler on the web channel. Only the page script can call it (the page's
// policy lets no other script run), and every message is checked before it acts.
class MdictPageBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool missing READ missing NOTIFY missingChanged)
public:
    using QObject::QObject;
    bool missing() const { return m_missing; }

    // [event, value] from the page.
    Q_INVOKABLE void post(const QJsonArray &message);
    // A resource of the page was not served, or a sound did not play: the note shows once.
    Q_INVOKABLE void markMissing();
    // A new entry on show starts without the note.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void missingChanged();
    void atTopReported(bool atTop);
    void lookupRequested(const QString &word);
    void audioRequested(const QString &reference);
    void externalRequested(const QString &url);

private:
    bool m_missing = false;
};
