/*
 * Holds what the lookup card shows and passes the card's requests on to handlers set by the owner.
 * State and appearance are each kept twice, as a record for C++ and as a map for QML, and their
 * setters refresh both before they signal. Requests without a handler are dropped, except resource
 * loads, which still complete.
 */
#include "screen_lookup_panel_model.h"

#include <QPointer>

#include <QUrl>

using namespace Qt::StringLiterals;

ScreenLookupPanelModel::ScreenLookupPanelModel(QObject *parent)
    : QObject(parent)
    , m_stateMap(m_state.toVariantMap())
    , m_appearanceMap(m_appearance.toVariantMap())
{ }

void ScreenLookupPanelModel::setState(const ScreenLookupState &state)
{
    // Every render replaces the card, also one equal to the last.
    m_state = state;
    m_stateMap = m_state.toVariantMap();
    Q_EMIT stateChanged();
}

void ScreenLookupPanelModel::setAppearance(const ScreenLookupAppearance &appearance)
{
    m_appearance = appearance;
    m_appearanceMap = m_appearance.toVariantMap();
    Q_EMIT appearanceChanged();
}

void ScreenLookupPanelModel::setContentHeight(qreal height)
{
    // qFuzzyCompare is relative and of no use near 0, the starting height, so both sides are moved
    // up by 1. Leaving early also spares the panel a needless resize.
    if (qFuzzyCompare(1 + height, 1 + m_contentHeight))
        return;
    m_contentHeight = height;
    Q_EMIT contentHeightChanged();
}

void ScreenLookupPanelModel::setWebLink(const std::optional<LookupLink> &link)
{
    if (link == m_webLink)
        return;
    m_webLink = link;
    Q_EMIT webLinkChanged();
}

QVariant ScreenLookupPanelModel::webLinkValue() const
{
    // A null pointer reaches QML as null; a default QVariant would arrive as undefined.
    return m_webLink ? QVariant(m_webLink->toVariantMap()) : QVariant::fromValue(nullptr);
}

void ScreenLookupPanelModel::send(const QString &method, const QVariantMap &arguments)
{
    if (m_send)
        m_send(method, arguments);
}

void ScreenLookupPanelModel::openUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // A valid address may still lack a host, as https:page does, so that is tested separately.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return;
    if (parsed.scheme() != u"http"_s && parsed.scheme() != u"https"_s)
        return;
    if (m_openUrl)
        m_openUrl(url);
}

void ScreenLookupPanelModel::loadResource(const QString &url, const ResourceCompletion &completion)
{
    if (!completion)
        return;
    if (!m_loadResource) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    m_loadResource(url, completion);
}

void ScreenLookupPanelModel::fetchResource(const QString &url, QObject *receiver)
{
    // The load may finish after the view was destroyed; the guarded pointer is then null and the
    // result is dropped.
    QPointer<QObject> target(receiver);
    auto done = [target](const std::optional<QByteArray> &data, const std::optional<QString> &mimeType) {
        if (!target)
            return;
        // Queued: the view's handler never runs inside its own request.
        QMetaObject::invokeMethod(target, "resourceReady", Qt::QueuedConnection,
            Q_ARG(QVariant, data ? QVariant(*data) : QVariant()),
            Q_ARG(QVariant, mimeType ? QVariant(*mimeType) : QVariant()));
    };
    loadResource(url, done);
}

void ScreenLookupPanelModel::openLink(int index)
{
    // A position outside the current links leaves the open page as it is.
    if (index >= 0 && index < m_state.links.size())
        setWebLink(m_state.links.at(index));
}
