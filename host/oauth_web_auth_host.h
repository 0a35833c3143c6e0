#pragma once

#include "method_channel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <functional>

class ChannelMessenger;

// Host end of "merlowave/oauth_web_auth". "authenticate" {"url": https address} opens the
// system browser and waits for the "merlowave-auth:" callback, which the browser hands to a
// second `merlowave <callback>` process that forwards it here (SingleInstance). One session at
// a time. Linux has no browser session to cancel, so the library may send "cancel", and a
// session that sees no callback within the time limit ends as failed.
class OAuthWebAuthHost : public QObject {
    Q_OBJECT
public:
    static inline const QString callbackScheme = QStringLiteral("merlowave-auth");
    using UrlOpener = std::function<bool(const QUrl &)>;

    OAuthWebAuthHost(ChannelMessenger *messenger, QWindow *window, QObject *parent = nullptr);

    void setUrlOpener(UrlOpener opener) { m_open = std::move(opener); }
    void setTimeLimitMs(int ms) { m_timeout.setInterval(ms); }
    bool isRunning() const { return bool(m_reply); }

    // A callback address from the browser; true when it completed the running session.
    bool deliverCallback(const QUrl &url);

private:
    void finish(const MethodResult &result);
    QPointer<QWindow> m_window;
    MethodChannel *m_channel;
    UrlOpener m_open;
    MethodReply m_reply;
    QTimer m_timeout;
};
