/*
 * Runs one browser sign-in at a time and answers the library's "authenticate" call only when it
 * ends. The stored reply is the whole session state: while it is set a session is running. A
 * callback, a cancel or the timeout each end the session through finish, which stops the timer and
 * answers once.
 */
#include "oauth_web_auth_host.h"

#include "channel_names.h"
#include "services/logger/log.h"

#include <QDesktopServices>
#include <QVariantMap>

namespace {
const QString unavailable = QStringLiteral("UNAVAILABLE");
const QString unavailableText = QStringLiteral("Authorization unavailable");
// A backstop for a library that never cancels: the library's own wait ends first (5 min) and
// cancels this session.
constexpr int defaultTimeLimitMs = 10 * 60 * 1000;
} // namespace

OAuthWebAuthHost::OAuthWebAuthHost(ChannelMessenger *messenger, QWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_channel(new MethodChannel(messenger, ChannelNames::oauthWebAuth, ChannelSide::Host, this))
    , m_open([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(defaultTimeLimitMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        Log::warning(QStringLiteral("[SocialAuth] browser sign-in saw no callback in time"));
        finish(MethodResult::error(QStringLiteral("FAILED"), QStringLiteral("Authorization ended")));
    });

    m_channel->setMethodCallHandler([this](const QString &method, const QVariant &args,
                                        const MethodReply &reply) {
        // The waiting "authenticate" call is answered first, then the cancel itself, which
        // succeeds even when no session was running.
        if (method == QLatin1String("cancel")) {
            if (isRunning())
                finish(
                    MethodResult::error(QStringLiteral("CANCELED"), QStringLiteral("Authorization ended")));
            reply(MethodResult::success());
            return;
        }
        if (method != QLatin1String("authenticate")) {
            reply(MethodResult::notImplemented());
            return;
        }
        if (args.typeId() != QMetaType::QVariantMap) {
            reply(MethodResult::error(unavailable, unavailableText));
            return;
        }
        const QVariantMap map = args.toMap();
        // One value that is not text refuses the whole call, whatever its key.
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.value().typeId() != QMetaType::QString) {
                reply(MethodResult::error(unavailable, unavailableText));
                return;
            }
        }
        // A second "authenticate" during a running session is refused here and leaves the first
        // one waiting.
        const QUrl url(map.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        if (!map.contains(QStringLiteral("url")) || !url.isValid() || url.scheme() != QLatin1String("https")
            || url.host().isEmpty() || !m_window || isRunning()) {
            reply(MethodResult::error(unavailable, unavailableText));
            return;
        }
        // Stored before the browser opens, so the session already counts as running if a callback
        // comes in during that call. A failed open clears it again, which allows another try.
        m_reply = reply;
        if (!m_open(url)) {
            m_reply = {};
            reply(MethodResult::error(
                QStringLiteral("FAILED"), QStringLiteral("Unable to start authorization")));
            return;
        }
        m_timeout.start();
    });
}

bool OAuthWebAuthHost::deliverCallback(const QUrl &url)
{
    // A callback with no session waiting is turned down, so one that arrives after a timeout or
    // cancel has no effect.
    if (url.scheme() != callbackScheme || !isRunning())
        return false;
    finish(MethodResult::success(url.toString(QUrl::FullyEncoded)));
    return true;
}

void OAuthWebAuthHost::finish(const MethodResult &result)
{
    m_timeout.stop();
    // The member is emptied before the reply is called, so code run by the reply already sees no
    // session and may start a new one.
    MethodReply reply = std::move(m_reply);
    m_reply = {};
    if (reply)
        reply(result);
}
