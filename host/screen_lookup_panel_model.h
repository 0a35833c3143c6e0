#pragma once

#include "screen_lookup_state.h"

#include <QByteArray>
#include <QObject>
#include <QVariant>
#include <functional>
#include <optional>

// What the lookup card draws and where its taps go. The owner (the screen lookup controller)
// installs the three callbacks; the card's QML reads `state`, `appearance` and `webLink`,
// writes `contentHeight`, opens and closes the online page, and calls `send`.
class ScreenLookupPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap state READ stateMap NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap appearance READ appearanceMap NOTIFY appearanceChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged)
    // The online page open in the card: {id, title, url}, or null.
    Q_PROPERTY(QVariant webLink READ webLinkValue NOTIFY webLinkChanged)
public:
    using SendHandler = std::function<void(const QString &method, const QVariantMap &arguments)>;
    using OpenUrlHandler = std::function<void(const QString &url)>;
    using ResourceCompletion
        = std::function<void(const std::optional<QByteArray> &data, const std::optional<QString> &mimeType)>;
    using ResourceLoader = std::function<void(const QString &url, const ResourceCompletion &completion)>;

    explicit ScreenLookupPanelModel(QObject *parent = nullptr);

    const ScreenLookupState &cardState() const { return m_state; }
    void setState(const ScreenLookupState &state);
    const ScreenLookupAppearance &appearanceRecord() const { return m_appearance; }
    void setAppearance(const ScreenLookupAppearance &appearance);
    qreal contentHeight() const { return m_contentHeight; }
    void setContentHeight(qreal height);
    const std::optional<LookupLink> &webLink() const { return m_webLink; }
    void setWebLink(const std::optional<LookupLink> &link);

    QVariantMap stateMap() const { return m_stateMap; }
    QVariantMap appearanceMap() const { return m_appearanceMap; }
    QVariant webLinkValue() const;

    // The outlets. Unset, `send` and `openUrl` do nothing and `loadResource` completes at once
    // with neither bytes nor a type.
    void setSendHandler(SendHandler handler) { m_send = std::move(handler); }
    void setOpenUrlHandler(OpenUrlHandler handler) { m_openUrl = std::move(handler); }
    void setResourceLoader(ResourceLoader loader) { m_loadResource = std::move(loader); }

    // An event of the card, for the library: the method and its arguments go on unchanged.
    Q_INVOKABLE void send(const QString &method, const QVariantMap &arguments = {});
    // An address to open outside the card; only http and https ever reach the handler.
    Q_INVOKABLE void openUrl(const QString &url);
    // A resource of an MDict page; the completion runs exactly once.
    void loadResource(const QString &url, const ResourceCompletion &completion);
    // The same for the card's web views (a plugin of their own, reached through the meta
    // object): the receiver's `resourceReady(QVariant data, QVariant mimeType)` runs once, later,
    // unless the receiver is gone by then. No bytes: `data` is null.
    Q_INVOKABLE void fetchResource(const QString &url, QObject *receiver);

    // The card's online page: one of the state's links (by position), or none.
    Q_INVOKABLE void openLink(int index);
    Q_INVOKABLE void closeLink() { setWebLink(std::nullopt); }

Q_SIGNALS:
    void stateChanged();
    void appearanceChanged();
    void contentHeightChanged();
    void webLinkChanged();

private:
    ScreenLookupState m_state;
    QVariantMap m_stateMap;
    ScreenLookupAppearance m_appearance;
    QVariantMap m_appearanceMap;
    qreal m_contentHeight = 0;
    std::optional<LookupLink> m_webLink;
    SendHandler m_send;
    OpenUrlHandler m_openUrl;
    ResourceLoader m_loadResource;
};
