#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

// An HTTPS server on a loopback port whose answers the test scripts, with a certificate made
// for 127.0.0.1 at start (openssl). Only `ca()` makes it trusted. Handlers run on the server's
// threads: the script must not touch QObjects.
class ScriptedHttps {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        std::map<std::string, std::string> headers;
        // Send only this many bytes of the body, then drop the connection (Content-Length stays
        // the full size).
        qsizetype cutAfter = -1;
        // Without Content-Length (chunked).
        bool chunked = false;
        // After `cutAfter` bytes, a byte every 20 ms until the client leaves or release().
        bool stall = false;
    };
    struct Seen {
        std::string path;
        std::string range;
        std::string authorization;
    };
    using Script = std::function<Answer(int index, const Seen &request)>;

    ScriptedHttps();
    ~ScriptedHttps();
    bool start(); // false when the certificate or the server could not be made
    QString url(const QString &path) const;
    int port() const { return m_port; }
    QList<QSslCertificate> ca() const { return m_ca; }
    QString caPath() const;

    void setScript(Script script);
    std::vector<Seen> requests() const;
    void clearRequests();
    // The client closed a stalled answer's connection.
    bool sawAbort() const { return m_aborted; }
    void release() { m_released = true; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    QList<QSslCertificate> m_ca;
    mutable std::mutex m_mutex;
    Script m_script;
    std::vector<Seen> m_seen;
    std::atomic<bool> m_aborted { false };
    std::atomic<bool> m_released { false };
};

// Makes a self-signed certificate for 127.0.0.1, ::1 and localhost (cert.pem, key.pem) in `dir`.
bool makeLoopbackCertificate(const QString &dir);
