#pragma once

#include "models/sentence.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

// The sentences of one load and the translation address actually used.
struct LoadedSubtitles {
    QList<Sentence> sentences;
    std::optional<QString> translationUrl; // none when no candidate could be fetched
};

// A transcript (or other file) that could not be fetched or read.
class TranscriptLoadError : public std::runtime_error {
public:
    explicit TranscriptLoadError(const QString &message, std::optional<int> httpStatus = std::nullopt)
        : std::runtime_error(message.toStdString())
        , m_httpStatus(httpStatus)
    { }
    std::optional<int> httpStatus() const { return m_httpStatus; }

private:
    std::optional<int> m_httpStatus;
};

// Fetches a URL's body; throws on any failure.
using TextFetch = std::function<QCoro::Task<QByteArray>(QString)>;

// The body and address of the first URL that `fetch` answers, trying them in order (empty
// ones skipped, failures swallowed); none when every one fails.
QCoro::Task<std::optional<std::pair<QByteArray, QString>>> fetchFirstText(QStringList urls, TextFetch fetch);

// Downloads what a transcript status points to (transcript, translation, reference
// fingerprint) from the CDN. Its network client is its own: no API headers, no bearer token,
// nothing of the app's identity; only http and https addresses are requested. Fetches of one
// load run one after another.
class TranscriptLoader : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int connectMs = 15000; // from starting the connection to the request being sent
        int receiveMs = 20000; // no bytes moving for this long fails the fetch
        qint64 maxBodyBytes = 64 * 1024 * 1024;
    };

    explicit TranscriptLoader(QObject *parent = nullptr);
    TranscriptLoader(Limits limits, QObject *parent = nullptr);

    // The transcript, then the first candidate (translationUrl, then the fallbacks) that can be
    // fetched. Throws TranscriptLoadError when the transcript cannot be fetched or is not a
    // transcript (not a JSON array, or no usable sentence); then no translation is requested.
    // A fetched candidate counts even when its body holds no translation.
    QCoro::Task<LoadedSubtitles> load(QString transcriptUrl,
        std::optional<QString> translationUrl = std::nullopt, QStringList translationFallbackUrls = {});

    // GET of the URL: the body (empty when there is none). Throws TranscriptLoadError on an
    // address that is not http(s), a transport error, a time-out or a status outside 200-299.
    QCoro::Task<QByteArray> fetchText(QString url);

    // The reference fingerprint file's bytes, or none on any failure.
    QCoro::Task<std::optional<QByteArray>> loadFingerprint(QString url);

    // True for an absolute http or https address with a host.
    static bool isFetchableUrl(const QString &url);

    const Limits &limits() const { return m_limits; }

private:
    Limits m_limits;
    QNetworkAccessManager *m_network;
};
