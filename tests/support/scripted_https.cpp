/*
 * Runs an HTTPS server on a loopback port and answers each GET with what the test's script
 * returns. start makes the certificate, binds the port and gives the listening to a thread of its
 * own; the handler there records the request, calls the script and sends the body whole, chunked
 * or cut short. The mutex guards the script and the request list, which the test and the server's
 * threads share, and two atomic flags carry the release and the abort of stalled answers.
 */
#include "scripted_https.h"

#include <QDir>
#include <QProcess>

#include <chrono>
#include <csignal>

#include <httplib.h>

using namespace Qt::StringLiterals;

bool makeLoopbackCertificate(const QString &dir)
{
    QProcess openssl;
    openssl.start(u"openssl"_s,
        { u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
            u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
            u"subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost"_s, u"-keyout"_s,
            QDir(dir).filePath(u"key.pem"_s), u"-out"_s, QDir(dir).filePath(u"cert.pem"_s) });
    // waitForFinished is also false when openssl cannot be started, so a machine without it ends
    // here too.
    if (!openssl.waitForFinished(60'000) || openssl.exitCode() != 0) {
        qWarning("openssl: %s", openssl.readAllStandardError().constData());
        return false;
    }
    return true;
}

ScriptedHttps::ScriptedHttps() = default;

ScriptedHttps::~ScriptedHttps()
{
    // Set before stop and join: a stalled answer keeps sending until it sees this flag, and the
    // join would wait for it.
    m_released = true;
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString ScriptedHttps::caPath() const
{
    return m_dir ? m_dir->filePath(u"cert.pem"_s) : QString();
}

bool ScriptedHttps::start()
{
    // A write to a connection the client closed must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid() || !makeLoopbackCertificate(m_dir->path()))
        return false;
    m_ca = QSslCertificate::fromPath(caPath());
    m_server = std::make_unique<httplib::SSLServer>(
        caPath().toStdString().c_str(), m_dir->filePath(u"key.pem"_s).toStdString().c_str());
    if (!m_server->is_valid())
        return false;
    m_server->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        Seen seen { req.path, req.get_header_value("Range"), req.get_header_value("Authorization") };
        Script script;
        int index = 0;
        {
            // The index is the number of requests recorded before this one, so the first gets 0,
            // and 0 comes again after clearRequests. The script is copied so that it runs without
            // the lock and may take its time.
            std::lock_guard lock(m_mutex);
            index = int(m_seen.size());
            m_seen.push_back(seen);
            script = m_script;
        }
        // The script answers ranges itself, as the server under test would.
        const_cast<httplib::Request &>(req).ranges.clear();
        const Answer a = script ? script(index, seen) : Answer { 404, "no script", {} };
        res.status = a.status;
        for (const auto &[name, value] : a.headers)
            res.set_header(name, value);
        const std::string type
            = a.headers.count("Content-Type") ? a.headers.at("Content-Type") : "application/zip";
        const std::string body = a.body.toStdString();
        if (a.chunked) {
            res.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink &sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                // A body of 2500 bytes goes out as 1000, 1000 and 500, and the next call ends the
                // answer.
                const size_t n = std::min<size_t>(1000, body.size() - offset);
                return sink.write(body.data() + offset, n);
            });
        } else if (a.cutAfter >= 0) {
            const size_t cut = size_t(a.cutAfter);
            const bool stall = a.stall;
            res.set_content_provider(body.size(), type,
                [this, body, cut, stall](size_t offset, size_t length, httplib::DataSink &sink) {
                    // Stops exactly at the cut: with cutAfter 5000 and enough room, the writes are
                    // 4096 and 904 bytes.
                    if (offset < cut)
                        return sink.write(
                            body.data() + offset, std::min({ length, cut - offset, size_t(4096) }));
                    if (!stall || m_released)
                        return false;
                    // A byte now and then: the write after the client left fails.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (!sink.write(body.data() + offset, 1)) {
                        m_aborted = true;
                        return false;
                    }
                    return true;
                });
        } else {
            res.set_content(body, type);
        }
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    // The port is bound before the thread starts, so url() is right as soon as start returns.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

QString ScriptedHttps::url(const QString &path) const
{
    return u"https://127.0.0.1:%1%2"_s.arg(m_port).arg(path);
}

void ScriptedHttps::setScript(Script script)
{
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

std::vector<ScriptedHttps::Seen> ScriptedHttps::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

void ScriptedHttps::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_seen.clear();
}
