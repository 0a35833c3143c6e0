/*
 * Runs an in-process HTTP server whose answers the caller scripts, including delays, stalls, cut
 * bodies and event streams, and keeps a copy of the requests it receives. Routes and the fallback
 * come down to a Reply: a library worker enters serve(), which records the request, lets
 * answerFor() choose the handler, then sends the Reply as a file, an event stream or a plain body.
 * m_mutex guards routes, fallback and recorded requests, while m_waitMutex guards the stop flag
 * and the release counter that waiting replies watch. Routes may be added before or after start(),
 * and they outlive stop().
 */
#include "fake_backend.h"

#include <httplib.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The types the HTTP library would compress on its own, where its brotli runs at the slowest
// quality (a 4 MB answer took 8-100 s).
bool compressible(const std::string &contentType)
{
    // Text types match by prefix, so "text/javascript; charset=utf-8" counts. The application
    // types must match exactly. Event streams are left out although they begin with "text/".
    return (contentType.rfind("text/", 0) == 0 && contentType != "text/event-stream")
        || contentType == "application/json" || contentType == "application/xml"
        || contentType == "application/javascript" || contentType == "image/svg+xml"
        || contentType == "application/xhtml+xml";
}

bool acceptsGzip(const std::string &acceptEncoding)
{
    std::string lower = acceptEncoding;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("gzip") != std::string::npos && lower.find("gzip;q=0") == std::string::npos;
}

// Gzip at the fastest level, as a server that answers in time would; empty on failure.
std::string gzipped(const std::string &body)
{
    z_stream z {};
    // Window bits 15 is the largest window; adding 16 makes zlib write a gzip header and trailer
    // instead of its own wrapper.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The single deflate call below has to finish the whole stream, so the buffer is sized for the
    // worst case up front, even for input that does not shrink.
    std::string out(deflateBound(&z, uLong(body.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
    z.avail_in = uInt(body.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Any result but Z_STREAM_END means the stream is incomplete. Such output is dropped, because
    // a client could not unpack it.
    return result == Z_STREAM_END ? out : std::string();
}

// QJsonDocument holds only an object or an array at its top level, so those two are written
// directly and other values take the detour through a list: 5 becomes "[5]" and then "5".
std::string toJsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    // Scalars: write them inside a list and take the brackets off again.
    std::string inList = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).toStdString();
    return inList.substr(1, inList.size() - 2);
}

// The steady clock does not jump when the system time is changed. Its zero point is arbitrary, so
// only the difference between two of these values means anything.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One "bytes=a-b" range (also "a-" and "-n"); false when it cannot be satisfied.
bool parseRange(const std::string &header, size_t size, size_t &first, size_t &last)
{
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string spec = header.substr(prefix.size());
    // Only the first range of a list is served: "bytes=0-9,20-29" is answered as 0-9.
    if (spec.find(',') != std::string::npos)
        spec = spec.substr(0, spec.find(','));
    const auto dash = spec.find('-');
    // An empty file has no last byte to name, so no range of it can be satisfied.
    if (dash == std::string::npos || size == 0)
        return false;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    // std::stoull would accept leading blanks, a sign or trailing text, so the strings are checked
    // to be pure digits first.
    auto digits = [](const std::string &s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    try {
        if (a.empty()) {
            if (!digits(b))
                return false;
            const size_t n = std::stoull(b);
            if (n == 0)
                return false;
            // A suffix range counts from the end: with size 1000, "bytes=-200" gives 800 to 999. A
            // suffix longer than the file yields the whole file.
            first = n >= size ? 0 : size - n;
            last = size - 1;
            return true;
        }
        if (!digits(a) || (!b.empty() && !digits(b)))
            return false;
        first = std::stoull(a);
        // Both ends are inclusive. With size 1000, "bytes=900-" and "bytes=900-5000" both give 900
        // to 999.
        last = b.empty() ? size - 1 : std::min<size_t>(std::stoull(b), size - 1);
        // A start at or past the end fails here, as does a reversed range such as "9-5". On
        // failure first and last may already be overwritten, so the caller must not use them.
        return first < size && first <= last;
    } catch (...) {
        // Numbers too large for the integer type make std::stoull throw, which counts as an
        // unsatisfiable range.
        return false;
    }
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

// Lower-casing both sides makes "Range" and "range" equivalent keys. The characters are taken as
// unsigned because std::tolower is undefined for negative values other than EOF.
bool FakeBackend::CaseInsensitiveLess::operator()(const std::string &a, const std::string &b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

// A missing header and one with an empty value both come back as an empty string; search the
// headers map to tell them apart.
std::string FakeBackend::Request::header(const std::string &name) const
{
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string FakeBackend::Request::param(const std::string &name) const
{
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// A body that is not valid JSON, or whose top level is not an object, gives an empty object rather
// than an error.
QJsonObject FakeBackend::Request::json() const
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// --- Reply -------------------------------------------------------------------------------

FakeBackend::Reply FakeBackend::Reply::envelope(
    const QJsonValue &data, int code, const QString &message, int status)
{
    QJsonObject env { { QStringLiteral("code"), code }, { QStringLiteral("data"), data } };
    // Only a null QString is replaced by "ok". An empty but non-null string is kept, so a caller
    // can send a blank message on purpose.
    env.insert(
        QStringLiteral("message"), message.isNull() ? QJsonValue(QStringLiteral("ok")) : QJsonValue(message));
    Reply r;
    r.status = status;
    r.body = toJsonText(env);
    return r;
}

// The "data" key is written only when there is something to put in it; null and undefined both
// leave it out, unlike envelope(), which sets the key from whatever it is given.
FakeBackend::Reply FakeBackend::Reply::error(
    int status, int code, const QString &message, const QJsonValue &data)
{
    QJsonObject env { { QStringLiteral("code"), code }, { QStringLiteral("message"), message } };
    if (!data.isNull() && !data.isUndefined())
        env.insert(QStringLiteral("data"), data);
    Reply r;
    r.status = status;
    r.body = toJsonText(env);
    return r;
}

FakeBackend::Reply FakeBackend::Reply::json(const QJsonValue &value, int status)
{
    Reply r;
    r.status = status;
    r.body = toJsonText(value);
    return r;
}

FakeBackend::Reply FakeBackend::Reply::text(
    const std::string &body, int status, const std::string &contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// With both content type and body empty, serve() sends just the status and headers, which suits an
// answer such as 204.
FakeBackend::Reply FakeBackend::Reply::empty(int status)
{
    Reply r;
    r.status = status;
    r.contentType.clear();
    return r;
}

// Only the path is kept. serve() opens the file for each request, so a change on disk shows in the
// next answer and a missing file becomes a 404.
FakeBackend::Reply FakeBackend::Reply::file(const std::string &path, const std::string &contentType)
{
    Reply r;
    r.filePath = path;
    r.contentType = contentType;
    return r;
}

// The chunks go out one by one, each after its own delay, and the end value decides how the
// connection finishes after the last one.
FakeBackend::Reply FakeBackend::Reply::eventStream(std::vector<Chunk> chunks, StreamEnd end, int status)
{
    Reply r;
    r.status = status;
    r.contentType = "text/event-stream";
    r.streamed = true;
    r.chunks = std::move(chunks);
    r.streamEnd = end;
    return r;
}

// The blank line ends the event. Compact JSON holds no raw line breaks, so one "data:" line is
// enough for any value.
std::string FakeBackend::Reply::sseEvent(const std::string &event, const QJsonValue &data)
{
    return "event: " + event + "\ndata: " + toJsonText(data) + "\n\n";
}

// Headers are appended, not replaced, so the same name can be sent twice. Like the other with...
// methods it changes this Reply and returns it for chaining.
FakeBackend::Reply &FakeBackend::Reply::withHeader(const std::string &name, const std::string &value)
{
    headers.emplace_back(name, value);
    return *this;
}

// A Range header is then ignored, and the whole file goes out with the reply's own status instead
// of 206.
FakeBackend::Reply &FakeBackend::Reply::withoutRange()
{
    honourRange = false;
    return *this;
}

// Read for file replies only: at most this many bytes go out after each delay. For example, 1000
// bytes and 10 ms give at most about 100 KB per second. Zero bytes turns pacing off.
FakeBackend::Reply &FakeBackend::Reply::withPacing(size_t bytes, int delayMs)
{
    paceBytes = bytes;
    paceDelayMs = delayMs;
    return *this;
}

FakeBackend::Reply &FakeBackend::Reply::withDelay(int ms)
{
    delayMs = ms;
    return *this;
}

FakeBackend::Reply &FakeBackend::Reply::withFault(Fault f)
{
    fault = f;
    return *this;
}

// --- server ------------------------------------------------------------------------------

FakeBackend::FakeBackend()
{
    m_fallback = Reply::error(404, 404, QStringLiteral("no route"));
}

FakeBackend::~FakeBackend()
{
    stop();
}

bool FakeBackend::start(int port, const std::string &host)
{
    // m_server doubles as the mark for a started server, so a second start() keeps the first port
    // and host.
    if (m_server)
        return true;
    {
        std::lock_guard lock(m_waitMutex);
        // Clears what an earlier stop() left behind; otherwise waits in the new run would end at
        // once.
        m_stopping = false;
    }
    m_server = std::make_unique<httplib::Server>();
    // The server takes ownership of the pool. A stalled or delayed reply holds its worker the
    // whole time, so 32 of them at once leave no thread for another request.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    m_server->set_keep_alive_timeout(2);
    m_server->set_read_timeout(10);
    m_server->set_write_timeout(10);
    // A larger request body is refused by the library before serve() runs, so it is not recorded
    // either.
    m_server->set_payload_max_length(64 * 1024 * 1024);
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { serve(&req, &res); };
    // Any path, newlines included.
    const std::string all = "[\\s\\S]*";
    m_server->Get(all, handler);
    m_server->Post(all, handler);
    m_server->Put(all, handler);
    m_server->Patch(all, handler);
    m_server->Delete(all, handler);
    m_server->Options(all, handler);

    // Port 0 lets the system choose a free port, which baseUrl() then reports. Binding happens on
    // the calling thread so that a failure can be returned from here.
    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
        if (m_port <= 0) {
            // Dropping the server lets a later start() try again instead of returning early.
            m_server.reset();
            return false;
        }
    } else {
        if (!m_server->bind_to_port(host, port)) {
            m_server.reset();
            return false;
        }
        m_port = port;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only reaches a server that is already running: wait for it, so that a stop right
    // after start cannot leave the listening thread behind.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void FakeBackend::stop()
{
    if (!m_server)
        return;
    {
        std::lock_guard lock(m_waitMutex);
        // The flag is set and the waiters are woken before the server is stopped. The listening
        // thread waits for its workers on the way out, so a reply still stalled would otherwise
        // block the join below.
        m_stopping = true;
    }
    m_waitCv.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    // Comes after the join, because the listening thread uses the server until it ends.
    m_server.reset();
}

// The address is fixed to loopback; only the port varies. With port 0 it is known only once
// start() has returned.
QString FakeBackend::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeBackend::addRoute(
    const std::string &method, MatchKind kind, const std::string &path, Handler handler)
{
    Route route { method, kind, path, {}, std::move(handler) };
    // The pattern is compiled once, before the lock is taken. A malformed one throws
    // std::regex_error to the caller and no route is added.
    if (kind == MatchKind::Regex)
        route.regex = std::regex(path);
    std::lock_guard lock(m_mutex);
    m_routes.push_back(std::move(route));
}

void FakeBackend::on(const std::string &method, const std::string &path, Reply reply)
{
    // The handler returns a fresh copy each time, which matters because serve() moves the body or
    // chunks out of the Reply it gets.
    addRoute(method, MatchKind::Exact, path, [reply](const Request &) { return reply; });
}

void FakeBackend::on(const std::string &method, const std::string &path, Handler handler)
{
    addRoute(method, MatchKind::Exact, path, std::move(handler));
}

void FakeBackend::onPrefix(const std::string &method, const std::string &prefix, Reply reply)
{
    addRoute(method, MatchKind::Prefix, prefix, [reply](const Request &) { return reply; });
}

void FakeBackend::onPrefix(const std::string &method, const std::string &prefix, Handler handler)
{
    addRoute(method, MatchKind::Prefix, prefix, std::move(handler));
}

void FakeBackend::onRegex(const std::string &method, const std::string &pattern, Reply reply)
{
    addRoute(method, MatchKind::Regex, pattern, [reply](const Request &) { return reply; });
}

void FakeBackend::onRegex(const std::string &method, const std::string &pattern, Handler handler)
{
    addRoute(method, MatchKind::Regex, pattern, std::move(handler));
}

// Gives the replies in order and then repeats the last: with A and B, requests one, two and three
// get A, B and B. An empty list adds no route.
void FakeBackend::onSequence(const std::string &method, const std::string &path, std::vector<Reply> replies)
{
    if (replies.empty())
        return;
    // answerFor() copies the handler for each request. The counter and list are shared between
    // those copies; a counter held by value would start from the first reply every time.
    auto state = std::make_shared<std::pair<std::mutex, size_t>>();
    auto list = std::make_shared<std::vector<Reply>>(std::move(replies));
    addRoute(method, MatchKind::Exact, path, [state, list](const Request &) {
        // Requests arrive on several workers, so the position is read and advanced under one lock
        // and no two requests take the same step.
        std::lock_guard lock(state->first);
        const size_t i = std::min(state->second, list->size() - 1);
        ++state->second;
        return (*list)[i];
    });
}

void FakeBackend::serveDirectory(const std::string &urlPrefix, const std::string &dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::path(dir), ec);
    addRoute("GET", MatchKind::Prefix, urlPrefix, [root, urlPrefix](const Request &req) {
        // The route matched the raw path, but the decoded one is cut here. Decoding can make it
        // shorter than the prefix, hence the min before substr.
        std::string relative = req.path.substr(std::min(req.path.size(), urlPrefix.size()));
        std::error_code e;
        // relative_path() drops a leading slash; without that, joining "/a.txt" would replace the
        // root instead of extending it. Canonical form also resolves ".." and existing links
        // before the check below.
        const fs::path target = fs::weakly_canonical(root / fs::path(relative).relative_path(), e);
        // The target must begin with every component of the root. For root /srv/data, both
        // /srv/data/../x and /srv/data2/x stop matching early and get a 404, though the second
        // shares the leading text.
        const auto rootEnd = std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first;
        if (e || rootEnd != root.end() || !fs::is_regular_file(target))
            return Reply::error(404, 404, QStringLiteral("not found"));
        return Reply::file(target.string());
    });
}

// The fallback stays in place. A request already being answered is not affected, since it works on
// its own copy of the handler.
void FakeBackend::clearRoutes()
{
    std::lock_guard lock(m_mutex);
    m_routes.clear();
}

void FakeBackend::setFallback(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(reply);
}

std::vector<FakeBackend::Request> FakeBackend::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// The path may be given raw or decoded: a request for "/a%20b" is found under that form and under
// "/a b". The method "*" accepts any method.
std::vector<FakeBackend::Request> FakeBackend::requests(
    const std::string &method, const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Request> out;
    for (const auto &r : m_requests)
        if ((method == "*" || r.method == method) && (r.rawPath == path || r.path == path))
            out.push_back(r);
    return out;
}

size_t FakeBackend::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

// Takes no lock of its own because requests() locks m_mutex itself.
size_t FakeBackend::requestCount(const std::string &method, const std::string &path) const
{
    return requests(method, path).size();
}

// Gives a default-made Request when nothing has been recorded, so check requestCount() if the
// difference matters.
FakeBackend::Request FakeBackend::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? Request() : m_requests.back();
}

void FakeBackend::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Frees the replies waiting at this moment, and cuts running delays short too. A wait that begins
// afterwards starts from the new counter value and needs another call.
void FakeBackend::releaseStalled()
{
    {
        std::lock_guard lock(m_waitMutex);
        ++m_releaseGeneration;
    }
    m_waitCv.notify_all();
}

// Returns true when the full time passed and false when a stop or a release ended it early.
// Callers that get false check m_stopping to tell the two apart.
bool FakeBackend::sleepFor(int ms)
{
    if (ms <= 0)
        return true;
    std::unique_lock lock(m_waitMutex);
    // The current number is remembered and the wait watches for a change. A plain flag would have
    // to be reset, and a waiter could miss it or a later one could see it stale.
    const quint64 generation = m_releaseGeneration;
    return !m_waitCv.wait_for(
        lock, std::chrono::milliseconds(ms), [&] { return m_stopping || m_releaseGeneration != generation; });
}

void FakeBackend::waitForRelease()
{
    ++m_stalled;
    std::unique_lock lock(m_waitMutex);
    const quint64 generation = m_releaseGeneration;
    m_waitCv.wait(lock, [&] { return m_stopping || m_releaseGeneration != generation; });
    --m_stalled;
}

// Routes are tried from the newest to the oldest, so a later route overrides an earlier one for
// the same path without removing it.
FakeBackend::Reply FakeBackend::answerFor(const Request &req)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
            if (it->method != "*" && it->method != req.method)
                continue;
            bool match = false;
            switch (it->kind) {
            case MatchKind::Exact:
                // Matching uses the path as sent, still percent-encoded and without the query.
                match = req.rawPath == it->path;
                break;
            case MatchKind::Prefix:
                match = req.rawPath.compare(0, it->path.size(), it->path) == 0;
                break;
            case MatchKind::Regex:
                // regex_match must cover the whole path: "/a" does not match "/a/b", while "/a.*"
                // does.
                match = std::regex_match(req.rawPath, it->regex);
                break;
            }
            if (match) {
                // The handler is copied so that it can run after the lock is released. It may then
                // add routes or read the recorded requests itself, and a slow one does not hold up
                // other requests.
                handler = it->handler;
                break;
            }
        }
        if (!handler) {
            Reply fallback = m_fallback;
            handler = [fallback](const Request &) { return fallback; };
        }
    }
    try {
        return handler(req);
    } catch (const std::exception &e) {
        // An exception in a handler becomes a 500 whose text names the cause, so a failing test
        // shows it in the answer.
        return Reply::text(std::string("handler failed: ") + e.what(), 500);
    }
}

// The pointers are cast back to the httplib types without a check, so they must be the ones passed
// by the handler in start().
void FakeBackend::serve(const void *httplibRequest, void *httplibResponse)
{
    const auto &hreq = *static_cast<const httplib::Request *>(httplibRequest);
    auto &res = *static_cast<httplib::Response *>(httplibResponse);
    // Range is answered here (files only); the server must not slice bodies a second time. The
    // request object is the server's own non-const local, so clearing its parsed ranges is sound.
    const_cast<httplib::Request &>(hreq).ranges.clear();

    Request req;
    req.method = hreq.method;
    req.path = hreq.path;
    const auto q = hreq.target.find('?');
    // Without a "?" the position is npos, and substr then takes the whole target.
    req.rawPath = hreq.target.substr(0, q);
    req.query = q == std::string::npos ? std::string() : hreq.target.substr(q + 1);
    req.params.insert(hreq.params.begin(), hreq.params.end());
    for (const auto &[k, v] : hreq.headers)
        req.headers.emplace(k, v);
    req.body = hreq.body;
    for (const auto &[name, file] : hreq.files)
        req.parts.push_back(Part { file.name, file.filename, file.content_type, file.content });
    req.receivedAtMs = steadyMs();
    {
        // Recorded before the answer is worked out, so a test can see the request while its reply
        // is still delayed or stalled.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(req);
    }

    Reply reply = answerFor(req);
    if (reply.delayMs > 0 && !sleepFor(reply.delayMs)) {
        std::lock_guard lock(m_waitMutex);
        // A release only cuts the delay short and the reply goes on as usual; a stop gives it up
        // with 503.
        if (m_stopping) {
            res.status = 503;
            return;
        }
    }
    // The wait comes before anything is written, so the client sees no status line until the
    // release.
    if (reply.fault == Fault::Stall)
        waitForRelease();

    res.status = reply.status;
    for (const auto &[k, v] : reply.headers)
        res.set_header(k, v);

    if (!reply.filePath.empty()) {
        // Read as it goes out, so a benchmark's large file is never held in memory here.
        auto in = std::make_shared<std::ifstream>(reply.filePath, std::ios::binary);
        if (!*in) {
            res.status = 404;
            res.set_content(toJsonText(QJsonObject { { QStringLiteral("code"), 404 } }), "application/json");
            return;
        }
        in->seekg(0, std::ios::end);
        const size_t size = static_cast<size_t>(in->tellg());
        size_t first = 0, last = size == 0 ? 0 : size - 1;
        res.set_header("Accept-Ranges", "bytes");
        const std::string range = req.header("Range");
        if (!range.empty() && reply.honourRange) {
            if (!parseRange(range, size, first, last)) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            res.status = 206;
            res.set_header("Content-Range",
                "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
        }
        const size_t length = size == 0 ? 0 : last - first + 1;
        const bool cut = reply.fault == Fault::DropMidBody || reply.fault == Fault::StallMidBody;
        const bool stall = reply.fault == Fault::StallMidBody;
        // A cut reply still declares the full length but stops at half: of 1000 bytes, offsets 0
        // to 499 go out.
        const size_t half = length / 2;
        const size_t pace = reply.paceBytes;
        const int paceDelay = reply.paceDelayMs;
        // The library calls the provider after serve() has returned, so stream and buffer are held
        // by shared pointers that the lambda keeps alive.
        auto buffer = std::make_shared<std::vector<char>>(256 * 1024);
        res.set_content_provider(length, reply.contentType,
            [this, in, buffer, first, length, cut, stall, half, pace, paceDelay](
                size_t offset, size_t, httplib::DataSink &sink) {
                if (cut && offset >= half) {
                    if (stall)
                        waitForRelease();
                    return false; // the connection closes before the declared length
                }
                size_t n = std::min(buffer->size(), length - offset);
                // Keeps a block from running past the cut point: with half at 500 and offset 400,
                // at most 100 bytes are sent.
                if (cut)
                    n = std::min(n, half - offset);
                if (pace > 0) {
                    n = std::min(n, pace);
                    if (!sleepFor(paceDelay)) {
                        // A release skips only this one pause; the next block waits again.
                        std::lock_guard lock(m_waitMutex);
                        if (m_stopping)
                            return false;
                    }
                }
                // The offset counts from the start of the answer, so the start of the range is
                // added to find the place in the file.
                in->seekg(static_cast<std::streamoff>(first + offset));
                in->read(buffer->data(), static_cast<std::streamsize>(n));
                // A short read, as when the file shrank meanwhile, ends the connection rather than
                // sending bytes the file did not supply.
                if (static_cast<size_t>(in->gcount()) != n)
                    return false;
                return sink.write(buffer->data(), n);
            });
        return;
    }

    if (reply.streamed) {
        auto chunks = std::make_shared<std::vector<Chunk>>(std::move(reply.chunks));
        // Each provider call sends one chunk, so the position has to live on between calls.
        auto index = std::make_shared<size_t>(0);
        const StreamEnd end = reply.streamEnd;
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            reply.contentType, [this, chunks, index, end](size_t, httplib::DataSink &sink) {
                if (*index < chunks->size()) {
                    const Chunk &c = (*chunks)[(*index)++];
                    if (!sleepFor(c.delayMs)) {
                        std::lock_guard lock(m_waitMutex);
                        if (m_stopping)
                            return false;
                    }
                    // A zero-length chunk marks the end of a chunked body, so an entry without
                    // data serves only as a pause.
                    if (!c.data.empty())
                        sink.write(c.data.data(), c.data.size());
                    return true;
                }
                switch (end) {
                case StreamEnd::Close:
                    // done() writes the closing chunk, so the client sees a complete answer. Drop
                    // returns false without it, and the client sees a broken one. Hang keeps the
                    // connection open until a release or stop and then closes properly.
                    sink.done();
                    return true;
                case StreamEnd::Drop:
                    return false;
                case StreamEnd::Hang:
                    waitForRelease();
                    sink.done();
                    return true;
                }
                return false;
            });
        return;
    }

    if (reply.fault == Fault::DropMidBody) {
        // An empty body has no half to cut, so 64 filler bytes stand in: 64 are declared and 32
        // are sent.
        auto body = std::make_shared<std::string>(reply.body.empty() ? std::string(64, 'x') : reply.body);
        res.set_content_provider(
            body->size(), reply.contentType, [body](size_t, size_t, httplib::DataSink &sink) {
                sink.write(body->data(), body->size() / 2);
                return false;
            });
        return;
    }

    if (reply.contentType.empty() && reply.body.empty())
        return;
    // Bodies go out through a provider, which the library sends as they are: a compressible
    // answer of some size is gzipped here when the client takes gzip, everything else is sent
    // plain.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    if (body->size() >= 1024 && compressible(reply.contentType)
        && acceptsGzip(req.header("Accept-Encoding"))) {
        std::string packed = gzipped(*body);
        // If packing failed, the plain body is kept and no encoding header is set, so the two
        // always agree.
        if (!packed.empty()) {
            *body = std::move(packed);
            res.set_header("Content-Encoding", "gzip");
        }
    }
    // Sent even when this answer is plain, since another client may get the gzipped form and a
    // cache must keep them apart.
    if (compressible(reply.contentType))
        res.set_header("Vary", "Accept-Encoding");
    if (body->empty()) {
        res.set_content(std::string(), reply.contentType);
        return;
    }
    res.set_content_provider(
        body->size(), reply.contentType, [body](size_t offset, size_t length, httplib::DataSink &sink) {
            return sink.write(body->data() + offset, std::min(length, body->size() - offset));
        });
}

// --- fixtures ----------------------------------------------------------------------------

bool FakeBackend::serveDirectorySearch(const std::string &fixtureFile, const std::string &path)
{
    QFile file(QString::fromStdString(fixtureFile));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject fixture = doc.object();
    // The parsed fixture is captured by the handler, so the file is read once and later edits to
    // it have no effect.
    on("GET", path, [fixture](const Request &req) {
        const QString term = QString::fromStdString(req.param("term")).trimmed();
        const QString country = QString::fromStdString(req.param("country"));
        // A missing or non-numeric limit turns into 0, which means no limit below.
        const int limit = QString::fromStdString(req.param("limit")).toInt();
        const QJsonObject byCountry = fixture.value(QStringLiteral("by_country")).toObject();
        // With a "by_country" table, only the entry for the requested country is searched, and an
        // unknown country gives no results. Without one, the plain "results" list serves every
        // country.
        const QJsonArray all = byCountry.isEmpty() ? fixture.value(QStringLiteral("results")).toArray()
                                                   : byCountry.value(country).toArray();
        QJsonArray results;
        for (const QJsonValue &v : all) {
            const QJsonObject o = v.toObject();
            // The line break keeps a one-line term from matching across the two names: "Ab" and
            // "cd" are not found by "bc".
            const QString haystack = o.value(QStringLiteral("collectionName")).toString() + QLatin1Char('\n')
                + o.value(QStringLiteral("artistName")).toString();
            if (term.isEmpty() || !haystack.contains(term, Qt::CaseInsensitive))
                continue;
            // Tested before appending, so a limit of 2 stops at the third match.
            if (limit > 0 && results.size() >= limit)
                break;
            results.append(v);
        }
        const QJsonObject body { { QStringLiteral("resultCount"), int(results.size()) },
            { QStringLiteral("results"), results } };
        // The directory answers with a script-ish content type; clients read the body as text.
        return Reply::text(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), 200,
            "text/javascript; charset=utf-8");
    });
    return true;
}

// Registers directories first, then the search, then the listed routes, so on a clash the listed
// routes win. A failure at the search step returns false but leaves the directory routes in place.
// The error pointer may be null.
bool FakeBackend::loadFixtures(const std::string &dir, std::string *error)
{
    namespace fs = std::filesystem;
    const fs::path root(dir);
    QFile file(QString::fromStdString((root / "routes.json").string()));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot open " + file.fileName().toStdString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = "routes.json: " + parseError.errorString().toStdString();
        return false;
    }
    const QJsonObject top = doc.object();
    const QJsonObject dirs = top.value(QStringLiteral("directories")).toObject();
    for (auto it = dirs.begin(); it != dirs.end(); ++it)
        serveDirectory(it.key().toStdString(), (root / it.value().toString().toStdString()).string());

    if (top.contains(QStringLiteral("directory_search"))
        && !serveDirectorySearch(
            (root / top.value(QStringLiteral("directory_search")).toString().toStdString()).string())) {
        if (error)
            *error = "directory_search: not a directory answer";
        return false;
    }

    for (const QJsonValue &v : top.value(QStringLiteral("routes")).toArray()) {
        const QJsonObject o = v.toObject();
        const std::string method
            = o.value(QStringLiteral("method")).toString(QStringLiteral("GET")).toStdString();
        const std::string path = o.value(QStringLiteral("path")).toString().toStdString();
        const QString match = o.value(QStringLiteral("match")).toString(QStringLiteral("exact"));
        const int status = o.value(QStringLiteral("status")).toInt(200);
        Reply reply;
        // The first key present decides the kind of reply, in the order events, file, text, json.
        // With none of them, an envelope is built.
        if (o.contains(QStringLiteral("events"))) {
            std::vector<Chunk> chunks;
            for (const QJsonValue &e : o.value(QStringLiteral("events")).toArray()) {
                const QJsonObject eo = e.toObject();
                Chunk c;
                c.delayMs = eo.value(QStringLiteral("delay_ms")).toInt();
                // "raw" text is sent untouched, which allows malformed or partial events;
                // otherwise a regular event is built from "event" and "data".
                c.data = eo.contains(QStringLiteral("raw"))
                    ? eo.value(QStringLiteral("raw")).toString().toStdString()
                    : Reply::sseEvent(eo.value(QStringLiteral("event")).toString().toStdString(),
                        eo.value(QStringLiteral("data")));
                chunks.push_back(std::move(c));
            }
            reply = Reply::eventStream(std::move(chunks), StreamEnd::Close, status);
        } else if (o.contains(QStringLiteral("file"))) {
            reply = Reply::file((root / o.value(QStringLiteral("file")).toString().toStdString()).string());
        } else if (o.contains(QStringLiteral("text"))) {
            reply = Reply::text(o.value(QStringLiteral("text")).toString().toStdString(), status);
        } else if (o.contains(QStringLiteral("json"))) {
            reply = Reply::json(o.value(QStringLiteral("json")), status);
        } else {
            const int code = o.value(QStringLiteral("code")).toInt(0);
            // Missing "data" becomes an empty object, while an explicit null stays null. A missing
            // "message" is a null string, which envelope() turns into "ok".
            reply = Reply::envelope(o.value(QStringLiteral("data")).isUndefined()
                    ? QJsonValue(QJsonObject())
                    : o.value(QStringLiteral("data")),
                code, o.value(QStringLiteral("message")).toString(), status);
        }
        // Applied after the reply is built so that it overrides the type chosen by the factory
        // method.
        if (o.contains(QStringLiteral("content_type")))
            reply.contentType = o.value(QStringLiteral("content_type")).toString().toStdString();
        reply.delayMs = o.value(QStringLiteral("delay_ms")).toInt();
        const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
        for (auto h = headers.begin(); h != headers.end(); ++h)
            reply.withHeader(h.key().toStdString(), h.value().toString().toStdString());

        // Any other value of "match", a misspelled one included, is treated as an exact path.
        if (match == QLatin1String("prefix"))
            onPrefix(method, path, reply);
        else if (match == QLatin1String("regex"))
            onRegex(method, path, reply);
        else
            on(method, path, reply);
    }
    return true;
}
