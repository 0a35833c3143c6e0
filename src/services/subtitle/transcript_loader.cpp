/*
 * Downloads a transcript and at most one translation, parses both on worker threads and joins them
 * into one list of sentences. load goes through fetchText for each download, with fetchFirstText
 * picking the translation. The transcript must succeed, while a failed translation or fingerprint
 * just yields none. The loader may be destroyed while a coroutine waits, so load tests its
 * QPointer after each co_await before going on.
 */
#include "services/subtitle/transcript_loader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Dynamic property in which an abort handler leaves its reason for the code after the wait.
constexpr const char *failureProperty = "merlowaveFailure";
}

QCoro::Task<std::optional<std::pair<QByteArray, QString>>> fetchFirstText(QStringList urls, TextFetch fetch)
{
    for (const QString &url : std::as_const(urls)) {
        if (url.isEmpty())
            continue;
        std::optional<QByteArray> body;
        try {
            body = co_await fetch(url);
        } catch (...) {
            // The next candidate may serve; a missing translation is not worth a log line.
        }
        // An empty body still counts as an answer and ends the search; a nullopt means that the
        // fetch threw.
        if (body)
            co_return std::make_pair(std::move(*body), url);
    }
    co_return std::nullopt;
}

TranscriptLoader::TranscriptLoader(QObject *parent)
    : TranscriptLoader(Limits {}, parent)
{ }

TranscriptLoader::TranscriptLoader(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_network(new QNetworkAccessManager(this))
{
    // A cookie jar would carry state between CDN hosts; these files need none.
    m_network->setCookieJar(nullptr);
}

bool TranscriptLoader::isFetchableUrl(const QString &url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !u.host().isEmpty();
}

QCoro::Task<QByteArray> TranscriptLoader::fetchText(QString url)
{
    // file:, qrc: and data: would read local or built-in content in place of a download.
    if (!isFetchableUrl(url))
        throw TranscriptLoadError(u"Refused address: not http or https"_s);

    QNetworkRequest request { QUrl(url) };
    request.setTransferTimeout(m_limits.receiveMs);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    QNetworkReply *raw = m_network->get(request);
    const QPointer<QNetworkReply> guard(raw);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(raw, [](QNetworkReply *r) {
        // Disconnected first, so the finished signal from abort does not reach the handlers set up
        // below.
        r->disconnect();
        if (r->isRunning())
            r->abort();
        r->deleteLater();
    });
    // Qt's transfer time-out covers silence; this bounds the connection set-up on its own.
    auto *connectTimer = new QTimer(raw);
    connectTimer->setSingleShot(true);
    connectTimer->setInterval(m_limits.connectMs);
    // Started by the signal rather than at once, so time spent queued before connecting is not
    // counted.
    connect(raw, &QNetworkReply::socketStartedConnecting, connectTimer, qOverload<>(&QTimer::start));
    connect(raw, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    connect(raw, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    connect(raw, &QNetworkReply::finished, connectTimer, &QTimer::stop);
    connect(connectTimer, &QTimer::timeout, raw, [raw] {
        // The reason is set before abort, because abort emits finished and can resume the code
        // below at once; without it the cancel would be reported as a data time-out.
        raw->setProperty(failureProperty, u"Connection timed out"_s);
        raw->abort();
    });
    const qint64 maxBody = m_limits.maxBodyBytes;
    connect(raw, &QNetworkReply::downloadProgress, raw, [raw, maxBody](qint64 received, qint64) {
        // Checked as data arrives, so an oversized body is stopped early; with the default limit,
        // 67108864 bytes pass and one more fails.
        if (received > maxBody) {
            raw->setProperty(failureProperty, u"Answer too large"_s);
            raw->abort();
        }
    });

    co_await raw;
    if (!guard)
        throw TranscriptLoadError(u"Request cancelled"_s);

    QString failure = raw->property(failureProperty).toString();
    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> status
        = statusAttr.isValid() ? std::optional<int>(statusAttr.toInt()) : std::nullopt;
    if (raw->error() == QNetworkReply::OperationCanceledError && failure.isEmpty())
        failure = u"Timed out waiting for data"_s; // the transfer time-out
    // Tested before the status, because an aborted download can already carry a 200.
    if (!failure.isEmpty())
        throw TranscriptLoadError(failure, status);
    // Tested before error(), since Qt also reports a 404 as an error: the message is then "HTTP
    // 404" and the status goes with it.
    if (status && (*status < 200 || *status > 299))
        throw TranscriptLoadError(u"HTTP %1"_s.arg(*status), status);
    if (raw->error() != QNetworkReply::NoError || !status)
        throw TranscriptLoadError(raw->errorString(), status);
    co_return raw->readAll();
}

QCoro::Task<LoadedSubtitles> TranscriptLoader::load(
    QString transcriptUrl, std::optional<QString> translationUrl, QStringList translationFallbackUrls)
{
    const QPointer<TranscriptLoader> self(this);
    const QByteArray transcript = co_await fetchText(transcriptUrl);
    if (!self)
        throw TranscriptLoadError(u"Request cancelled"_s);
    // An error page, an empty or a cut-off body is a failure, not an empty transcript that
    // would be shown (or saved with a download) as if the episode had no subtitles.
    // Read on a worker: a body of many megabytes (or one built to be slow to read) must not
    // hold the window still.
    QFuture<std::optional<QList<Sentence>>> parsing
        = QtConcurrent::run([transcript] { return TranscriptJson::parseTranscript(transcript); });
    std::optional<QList<Sentence>> sentences = co_await parsing;
    if (!self)
        throw TranscriptLoadError(u"Request cancelled"_s);
    if (!sentences)
        throw TranscriptLoadError(u"Transcript is not a JSON list"_s);
    if (sentences->isEmpty())
        throw TranscriptLoadError(u"Transcript has no sentences"_s);

    QStringList candidates;
    if (translationUrl)
        candidates.append(*translationUrl);
    candidates += translationFallbackUrls;
    // The exception thrown here for a destroyed loader is swallowed by fetchFirstText like any
    // failed fetch, so the pointer is tested again after the wait.
    const TextFetch fetch = [self](QString url) -> QCoro::Task<QByteArray> {
        if (!self)
            throw TranscriptLoadError(u"Request cancelled"_s);
        return self->fetchText(std::move(url));
    };
    const auto chosen = co_await fetchFirstText(candidates, fetch);
    if (!self)
        throw TranscriptLoadError(u"Request cancelled"_s);

    QHash<qint64, QString> translation;
    if (chosen) {
        // The worker captures its own share of the bytes, so it does not depend on this
        // coroutine's frame.
        const QByteArray translationText = chosen->first;
        QFuture<QHash<qint64, QString>> reading = QtConcurrent::run(
            [translationText] { return TranscriptJson::parseTranslationByIdx(translationText); });
        translation = co_await reading;
        if (!self)
            throw TranscriptLoadError(u"Request cancelled"_s);
    }
    LoadedSubtitles out;
    // With no candidate fetched the map is empty and the sentences are still returned.
    out.sentences = TranscriptJson::joinTranslation(std::move(*sentences), translation);
    // This is the address as requested, not one reached by redirect, so a caller can match it with
    // its own list.
    if (chosen)
        out.translationUrl = chosen->second;
    co_return out;
}

QCoro::Task<std::optional<QByteArray>> TranscriptLoader::loadFingerprint(QString url)
{
    std::optional<QByteArray> out;
    try {
        out = co_await fetchText(std::move(url));
    } catch (...) {
        // Without the file the player simply aligns without fingerprints.
    }
    co_return out;
}
