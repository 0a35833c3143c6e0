#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A loopback stand-in for the backend, for tests and local runs. It serves scripted answers on
// 127.0.0.1 from its own threads and records every request.
//
// Threads: answers are produced on the server's threads. Handlers given to on() run there too
// and must not touch QObjects; read what you need from the recorded Request and answer with a
// Reply. Everything public here is safe to call from the test thread at any time.
class FakeBackend {
public:
    struct CaseInsensitiveLess {
        bool operator()(const std::string &a, const std::string &b) const;
    };
    using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

    struct Part {
        std::string name;
        std::string filename;
        std::string contentType;
        std::string content;
    };

    struct Request {
        std::string method;
        std::string path; // decoded path
        std::string rawPath; // the path as sent, percent-encoding kept; routes match this one
        std::string query; // the raw text after '?', empty when none
        std::multimap<std::string, std::string> params; // decoded query (and form) values
        Headers headers;
        std::string body;
        std::vector<Part> parts; // multipart/form-data parts, in the order sent
        qint64 receivedAtMs = 0; // steady clock of the server, for ordering checks

        bool hasHeader(const std::string &name) const { return headers.count(name) > 0; }
        std::string header(const std::string &name) const;
        std::string param(const std::string &name) const;
        QString qheader(const std::string &name) const { return QString::fromStdString(header(name)); }
        QJsonObject json() const; // the body as a JSON object, empty when it is none
    };

    struct Chunk {
        int delayMs = 0; // waited before the chunk is written
        std::string data;
    };

    enum class Fault {
        None,
        DropMidBody, // headers and half the body go out, then the connection closes
        Stall, // nothing is answered until releaseStalled() or stop()
        StallMidBody, // files: headers and half the body, then silence until released; then cut
    };

    enum class StreamEnd {
        Close, // the stream ends properly after the last chunk
        Drop, // the connection is cut after the last chunk (no terminating chunk)
        Hang, // the connection stays open and silent until releaseStalled() or stop()
    };

    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        int delayMs = 0; // waited before anything is answered
        Fault fault = Fault::None;

        bool streamed = false; // chunked transfer of `chunks`
        std::vector<Chunk> chunks;
        StreamEnd streamEnd = StreamEnd::Close;

        std::string filePath; // serve this file, honouring Range (206, 416), read as it goes out
        bool honourRange = true; // false: a file answers 200 with the whole body to any Range
        size_t paceBytes = 0; // files: at most this many bytes per write, paceDelayMs apart
        int paceDelayMs = 0;

        // {code, data, message} with HTTP 200 unless told otherwise.
        static Reply envelope(const QJsonValue &data = QJsonObject(), int code = 0,
            const QString &message = {}, int status = 200);
        // A failed call: the envelope with a non-zero code, an HTTP status and optional data.
        static Reply error(
            int status, int code, const QString &message, const QJsonValue &data = QJsonValue());
        static Reply json(const QJsonValue &value, int status = 200);
        static Reply text(
            const std::string &body, int status = 200, const std::string &contentType = "text/plain");
        static Reply empty(int status = 204);
        static Reply file(
            const std::string &path, const std::string &contentType = "application/octet-stream");
        static Reply eventStream(
            std::vector<Chunk> chunks, StreamEnd end = StreamEnd::Close, int status = 200);
        // One "event:"/"data:" block with its blank line, ready to be a chunk.
        static std::string sseEvent(const std::string &event, const QJsonValue &data);

        Reply &withHeader(const std::string &name, const std::string &value);
        Reply &withDelay(int ms);
        Reply &withFault(Fault f);
        Reply &withoutRange(); // a server that ignores Range
        Reply &withPacing(size_t bytes, int delayMs); // a slow link
    };

    using Handler = std::function<Reply(const Request &)>;

    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend &) = delete;
    FakeBackend &operator=(const FakeBackend &) = delete;

    // Listens on `host` (loopback by default); port 0 picks a free one. Returns false when the
    // port cannot be bound.
    bool start(int port = 0, const std::string &host = "127.0.0.1");
    void stop(); // wakes stalled answers, closes connections, joins the threads
    int port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>", no trailing slash

    // Routes. `method` is "GET", "POST", ... or "*" for any. The newest matching route wins, so
    // a test can override a default set up earlier. Paths match the raw (still encoded) path.
    void on(const std::string &method, const std::string &path, Reply reply);
    void on(const std::string &method, const std::string &path, Handler handler);
    void onPrefix(const std::string &method, const std::string &prefix, Reply reply);
    void onPrefix(const std::string &method, const std::string &prefix, Handler handler);
    void onRegex(const std::string &method, const std::string &pattern, Reply reply);
    void onRegex(const std::string &method, const std::string &pattern, Handler handler);
    // Each request takes the next reply; the last one repeats (e.g. 401 then 200).
    void onSequence(const std::string &method, const std::string &path, std::vector<Reply> replies);
    // Serves `dir`'s files under `urlPrefix` ("/files/a.mp3" -> dir/a.mp3), with Range. Paths that
    // leave the folder are refused.
    void serveDirectory(const std::string &urlPrefix, const std::string &dir);
    // The public podcast directory's search on `path`, over a fixture file in the directory's
    // answer shape ({"resultCount", "results": [...]}): each request gets the results whose
    // collectionName or artistName contains its "term" (ignoring case), at most its "limit", and
    // when the fixture has "by_country": {"us": [...], ...} the list of its "country" instead.
    // False when the file is not such an object.
    bool serveDirectorySearch(const std::string &fixtureFile, const std::string &path = "/search");
    void clearRoutes();
    // Unmatched requests get this; by default 404 with an envelope code 404.
    void setFallback(Reply reply);

    // Loads routes.json from a fixture folder (see docs/areas/backend.md). Returns false and sets
    // `error` when it cannot be read.
    bool loadFixtures(const std::string &dir, std::string *error = nullptr);

    // The record of requests, in arrival order.
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string &method, const std::string &path) const;
    size_t requestCount() const;
    size_t requestCount(const std::string &method, const std::string &path) const;
    Request lastRequest() const; // a default Request when there was none
    void clearRequests();

    // Lets stalled answers and hanging streams finish.
    void releaseStalled();
    // How many answers are stalled or hanging right now.
    int stalledCount() const { return m_stalled.load(); }

private:
    enum class MatchKind { Exact, Prefix, Regex };
    struct Route {
        std::string method;
        MatchKind kind;
        std::string path;
        std::regex regex;
        Handler handler;
    };

    void addRoute(const std::string &method, MatchKind kind, const std::string &path, Handler handler);
    void serve(const void *httplibRequest, void *httplibResponse);
    Reply answerFor(const Request &req);
    // Waits up to ms; returns early (false) when stopped or released.
    bool sleepFor(int ms);
    void waitForRelease();

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::vector<Route> m_routes;
    Reply m_fallback;
    std::vector<Request> m_requests;

    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    bool m_stopping = false;
    quint64 m_releaseGeneration = 0;
    std::atomic<int> m_stalled { 0 };
};
