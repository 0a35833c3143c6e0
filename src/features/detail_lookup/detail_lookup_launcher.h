#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

// `DetailLookup` in QML: what the catalog pages do with a tapped word or link. A word opens
// the dictionary card anchored at the tap, without a sentence or context and without adding
// to the vocabulary; a link opens in the system browser, and only when it is http or https.
class DetailLookupLauncher : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DetailLookup)
    QML_SINGLETON
public:
    using UrlOpener = std::function<bool(const QUrl &)>;
    // (context item, normalised word, anchor in window coordinates)
    using CardOpener = std::function<void(QQuickItem *, const QString &, QPointF)>;

    static DetailLookupLauncher *instance();
    static DetailLookupLauncher *create(QQmlEngine *, QJSEngine *);

    void setUrlOpener(UrlOpener opener);
    void setCardOpener(CardOpener opener) { m_openCard = std::move(opener); }
    bool canLookUp() const { return bool(m_openCard); }

    Q_INVOKABLE void lookupInDetail(QQuickItem *context, const QString &word, QPointF windowPos);
    // False when the address is refused or the browser could not be started.
    Q_INVOKABLE bool openLink(const QString &url);

private:
    DetailLookupLauncher();
    UrlOpener m_open;
    CardOpener m_openCard;
};
