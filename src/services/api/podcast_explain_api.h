#pragma once

#include "services/api/api_client.h"
#include "services/api/explain_event.h"
#include "utils/ordered_json.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkReply;
class QTimer;

// One explanation run. Nothing is sent until start(); events then arrive as they are read.
// The run ends with exactly one of finished() (the body ended) or failed(); cancel() ends it
// silently and aborts the request or the reading of its answer.
class ExplainStream : public QObject {
    Q_OBJECT
public:
    ExplainStream(ApiClient *client, QJsonObject body, QObject *parent = nullptr);
    // `body` is already JSON text (kept byte for byte, so its key order holds).
    ExplainStream(ApiClient *client, QByteArray body, QObject *parent = nullptr);
    ~ExplainStream() override;

    // Why a run failed, for a text that says what happened: the connection (or its absence),
    // a server silent past the idle limit, an event or line past its bound, bytes not UTF-8.
    enum class Fault { None, Connection, Silence, TooLarge, Encoding };

    void start();
    void cancel();
    bool isRunning() const { return m_started && !m_ended; }
    // Set before failed() is emitted.
    Fault fault() const { return m_fault; }

Q_SIGNALS:
    void event(const ExplainEvent &event);
    void failed(const ApiException &error);
    void finished();

private:
    QCoro::Task<> run();
    void readAvailable();
    void onReplyFinished();
    void fail(const ApiException &error, Fault fault = Fault::Connection);
    void failDecoding();
    void onSilence();
    void deliver(const QList<ExplainEvent> &events);

    QPointer<ApiClient> m_client;
    QByteArray m_body;
    std::shared_ptr<ApiCancelToken> m_cancel = std::make_shared<ApiCancelToken>();
    std::shared_ptr<QNetworkReply> m_reply;
    QPointer<QNetworkReply> m_replyAlive; // the client's manager may delete the reply first
    ExplainSseDecoder m_decoder;
    // Restarted by every chunk: the server's silence ends the run with its own fault (the
    // request's transfer timeout would only say "cancelled").
    QTimer *m_idle = nullptr;
    Fault m_fault = Fault::None;
    bool m_started = false;
    bool m_ended = false;
};

// Asks the backend for an explanation, answered as a server-sent event stream.
class PodcastExplainApi : public QObject {
    Q_OBJECT
public:
    explicit PodcastExplainApi(ApiClient *client, QObject *parent = nullptr);

    // `body` is the request's JSON form. The caller owns the returned stream (or gives a parent).
    ExplainStream *explain(const QJsonObject &body, QObject *parent = nullptr);
    ExplainStream *explain(const OrderedJson &body, QObject *parent = nullptr);

    // A failed answer whose body was read from the stream: the backend's code and message when
    // it is a JSON object; 503 gives the translated service-unavailable text.
    static ApiException normalize(std::exception_ptr error);

private:
    QPointer<ApiClient> m_client;
};
