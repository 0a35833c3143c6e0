/*
 * Turns the host's link messages into checked URLs. Later links arrive through the method handler
 * and leave as signals; the launch link is asked for once per initialLink() call and leaves as a
 * coroutine result or an exception. Both paths go through readLink(), so the same type, length and
 * syntax checks hold for each.
 */
#include "services/links/app_link_source.h"

#include "channel_names.h"
#include "method_channel.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Text only, bounded, and a URL at all; anything else is reported, never opened.
std::optional<QUrl> readLink(const QVariant &value, QString *error)
{
    if (value.typeId() != QMetaType::QString) {
        *error = u"a link that is not a text"_s;
        return std::nullopt;
    }
    const QString text = value.toString();
    // Checked before parsing: a text of 8192 UTF-16 units passes, 8193 is refused.
    if (text.size() > ChannelAppLinkSource::maxLinkLength) {
        *error = u"a link of %1 characters"_s.arg(text.size());
        return std::nullopt;
    }
    // StrictMode refuses malformed text, where the tolerant default would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = u"a link that does not read"_s;
        return std::nullopt;
    }
    return url;
}

// Completes once with the host's answer to one call.
class InitialLinkCall : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    MethodResult result;
Q_SIGNALS:
    void answered();
};

} // namespace

ChannelAppLinkSource::ChannelAppLinkSource(ChannelMessenger *messenger, QObject *parent)
    : AppLinkSource(parent)
    , m_channel(new MethodChannel(messenger, ChannelNames::appLinks, ChannelSide::Library, this))
{
    m_channel->setMethodCallHandler(
        [this](const QString &method, const QVariant &args, const MethodReply &reply) {
            if (method != u"link"_s) {
                reply(MethodResult::notImplemented());
                return;
            }
            QString error;
            const std::optional<QUrl> url = readLink(args, &error);
            // The host gets success even for a refused link; the refusal is told to listeners
            // through streamError instead.
            reply(MethodResult::success());
            if (url)
                Q_EMIT linkReceived(*url);
            else
                Q_EMIT streamError(error);
        });
}

QCoro::Task<std::optional<QUrl>> ChannelAppLinkSource::initialLink()
{
    auto *call = new InitialLinkCall(this);
    // The call is a child of this source and dies with it, so an answer arriving later finds a
    // null guard and is dropped.
    QPointer<InitialLinkCall> guard(call);
    m_channel->invokeMethod(u"initialLink"_s, {}, [guard](const MethodResult &r) {
        if (!guard)
            return;
        guard->result = r;
        Q_EMIT guard->answered();
    });
    co_await qCoro(call, &InitialLinkCall::answered);
    const MethodResult r = call->result;
    // Deleted later, not at once, because the coroutine may be resuming from inside this object's
    // own answered() signal.
    call->deleteLater();
    // A host without the method, and a success with no value or a null one, all mean there was no
    // launch link.
    if (r.isNotImplemented() || (r.isSuccess() && !r.value.isValid()) || (r.isSuccess() && r.value.isNull()))
        co_return std::nullopt;
    if (r.isError())
        throw std::runtime_error(
            QString(u"initialLink: "_s + r.errorCode + u" "_s + r.errorMessage).toStdString());
    QString error;
    const std::optional<QUrl> url = readLink(r.value, &error);
    if (!url)
        throw std::runtime_error(error.toStdString());
    co_return url;
}

#include "app_link_source.moc"
