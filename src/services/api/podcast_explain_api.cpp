/*
 * Streams an explanation from the backend as server-sent events and reports it through Qt signals.
 * start opens the stream once, run wires up the reply and an idle timer, and readAvailable feeds
 * arriving bytes to the decoder and emits its events. The stream ends in one of three ways:
 * finished, failed, or a silent cancel. m_ended marks that end and guards every later step.
 * Listeners may cancel or delete the stream from a slot, so the code checks a QPointer to itself
 * after emitting events.
 */
#include "services/api/podcast_explain_api.h"

#include "models/json_read.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

ExplainStream::ExplainStream(ApiClient *client, QJsonObject body, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_body(QJsonDocument(body).toJson(QJsonDocument::Compact))
{ }

ExplainStream::ExplainStream(ApiClient *client, QByteArray body, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_body(std::move(body))
{ }

// Sets m_ended before cancelling, so that anything the cancellation triggers finds the stream
// already ended.
ExplainStream::~ExplainStream()
{
    m_ended = true;
    m_cancel->cancel();
}

// Works once per object; m_started is never reset, so a further request needs a new stream.
void ExplainStream::start()
{
    if (m_started)
        return;
    m_started = true;
    run();
}

// Ends the stream without emitting failed or finished. The reply is disconnected before it is
// released, so that aborting it cannot call back into onReplyFinished.
void ExplainStream::cancel()
{
    if (m_ended)
        return;
    m_ended = true;
    m_cancel->cancel();
    if (m_idle)
        m_idle->stop();
    if (m_replyAlive)
        m_replyAlive->disconnect(this);
    m_reply.reset(); // aborts the transfer
}

void ExplainStream::failDecoding()
{
    const Fault fault = m_decoder.error() == SseParser::Error::Encoding ? Fault::Encoding : Fault::TooLarge;
    fail(ApiException(m_decoder.errorString()), fault);
}

void ExplainStream::onSilence()
{
    fail(ApiException(QStringLiteral("The server sent nothing for too long")), Fault::Silence);
}

// The common exit for errors. Only the first end counts, so a late timer or reply signal does
// nothing. The signal comes last, when the state is settled and no member is touched afterwards,
// which lets a listener delete the stream in its slot.
void ExplainStream::fail(const ApiException &error, Fault fault)
{
    if (m_ended)
        return;
    m_ended = true;
    m_fault = fault;
    if (m_idle)
        m_idle->stop();
    if (m_replyAlive)
        m_replyAlive->disconnect(this);
    m_reply.reset();
    Q_EMIT failed(error);
}

// Each emit may run a slot that cancels or deletes this object, so both are checked before the
// next event. `self` has to be tested first, because m_ended cannot be read once the object is
// gone.
void ExplainStream::deliver(const QList<ExplainEvent> &events)
{
    QPointer<ExplainStream> self(this);
    for (const ExplainEvent &e : events) {
        if (!self || m_ended)
            return; // the listener cancelled meanwhile
        Q_EMIT event(e);
    }
}

QCoro::Task<> ExplainStream::run()
{
    QPointer<ExplainStream> self(this);
    if (!m_client) {
        fail(ApiException(QStringLiteral("Request cancelled")));
        co_return;
    }
    ApiRequest request = ApiRequest::post(QStringLiteral("/api/v1/podcast/explanations"), QJsonObject());
    request.contentType = "application/json";
    request.body = m_body;
    request.setHeader("Accept", "text/event-stream");
    // Setting this header also turns off Qt's automatic decompression, so the decoder depends on
    // an uncompressed answer.
    request.setHeader("Accept-Encoding", "identity");
    request.cancel = m_cancel;

    std::exception_ptr error;
    ApiStream stream;
    try {
        stream = co_await m_client->openStream(request);
    } catch (...) {
        error = std::current_exception();
    }
    // The object may have been cancelled or destroyed while the stream was opening.
    if (!self || m_ended)
        co_return; // dropping `stream` aborts it
    if (error) {
        fail(PodcastExplainApi::normalize(error));
        co_return;
    }
    m_reply = stream.reply;
    m_replyAlive = m_reply.get();
    QNetworkReply *reply = m_reply.get();
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    // Limits the gap between arrivals, not the total duration. The fixed 60000 ms applies if the
    // client has gone meanwhile.
    m_idle->setInterval(m_client ? m_client->timeouts().streamIdleMs : 60000);
    connect(m_idle, &QTimer::timeout, this, &ExplainStream::onSilence);
    m_idle->start();
    connect(reply, &QIODevice::readyRead, this, &ExplainStream::readAvailable);
    connect(reply, &QNetworkReply::finished, this, &ExplainStream::onReplyFinished);
    // Bytes that arrived before the connections were made raise no new signal, so they are fetched
    // by hand. The same goes for a reply that has already finished, which is checked next.
    readAvailable();
    if (self && !m_ended && reply->isFinished())
        onReplyFinished();
}

void ExplainStream::readAvailable()
{
    if (m_ended || !m_replyAlive)
        return;
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    // Restarted only when bytes really came; an empty read does not extend the wait.
    if (m_idle)
        m_idle->start();
    const QList<ExplainEvent> events = m_decoder.feed(bytes);
    QPointer<ExplainStream> self(this);
    // Events decoded before a fault are delivered first, and only then is the decoding error
    // reported.
    deliver(events);
    if (self && !m_ended && m_decoder.hasError())
        failDecoding();
}

void ExplainStream::onReplyFinished()
{
    if (m_ended || !m_replyAlive)
        return;
    QPointer<ExplainStream> self(this);
    // Drains what is still buffered before judging the outcome, so that events received ahead of a
    // broken connection are not lost.
    readAvailable();
    if (!self || m_ended)
        return;
    if (!m_replyAlive || m_replyAlive->error() != QNetworkReply::NoError) {
        // Cut off, or silent for longer than the idle limit: the error ends the stream. Only
        // the transfer timeout aborts a reply we still hold, so an abort is the server's silence.
        const auto code = m_replyAlive ? m_replyAlive->error() : QNetworkReply::UnknownNetworkError;
        const QString message = m_replyAlive ? m_replyAlive->errorString() : QString();
        const bool silent
            = code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError;
        fail(ApiException(message.isEmpty() ? QStringLiteral("Network error") : message),
            silent ? Fault::Silence : Fault::Connection);
        return;
    }
    // Lets the decoder close its input, which may yield last events or reveal an error that only
    // shows at the end.
    const QList<ExplainEvent> last = m_decoder.finish();
    deliver(last);
    if (!self || m_ended)
        return;
    if (m_decoder.hasError()) {
        failDecoding();
        return;
    }
    // Marked as ended before the reply is released and the signal sent, so neither can lead to a
    // second ending.
    m_ended = true;
    if (m_replyAlive)
        m_replyAlive->disconnect(this);
    m_reply.reset();
    Q_EMIT finished();
}

PodcastExplainApi::PodcastExplainApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

ExplainStream *PodcastExplainApi::explain(const QJsonObject &body, QObject *parent)
{
    return new ExplainStream(m_client, body, parent);
}

// Passes the serialized text on as it is; a detour through QJsonObject would sort the keys.
ExplainStream *PodcastExplainApi::explain(const OrderedJson &body, QObject *parent)
{
    return new ExplainStream(m_client, body.toJson(), parent);
}

// Turns a failure to open the stream into an ApiException. A streamed failure with a status has
// its body read here; everything else, including a null pointer, goes to
// ApiClient::normalizeError. For example, status 429 with code 9041 and message "slow down" keeps
// all three values.
ApiException PodcastExplainApi::normalize(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const HttpFailure &failure) {
        if (!failure.status || !failure.streamed)
            return ApiClient::normalizeError(failure);
        std::optional<int> code;
        std::optional<QString> message;
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(failure.body, &parseError);
        // A body that is not a JSON object leaves code and message unset, and the general text
        // below is used.
        if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonObject o = doc.object();
            if (const auto c = JsonRead::wholeNumber(o.value(QStringLiteral("code"))))
                code = int(*c);
            message = JsonRead::optionalText(o.value(QStringLiteral("message")));
        }
        // Replaces even a message the backend supplied, while the code read from the body is kept.
        if (failure.status == 503)
            message = ApiException::serviceUnavailableText();
        return ApiException(message.value_or(QStringLiteral("Request failed")), failure.status, code);
    } catch (...) { }
    return ApiClient::normalizeError(error);
}
