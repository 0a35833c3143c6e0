/*
 * Serves one ZIP over HTTPS from a background thread. start() loads the file into memory, binds a
 * free port, starts listening and then announces the address; stop(), also run by the destructor,
 * ends the listener and joins the thread.
 */
#include "demo_mdict.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <httplib.h>

DemoMdictLink::DemoMdictLink() = default;

DemoMdictLink::~DemoMdictLink()
{
    stop();
}

bool DemoMdictLink::start(const std::string &dir, const std::string &host, const std::string &portFile,
    const std::function<void(const std::string &)> &say)
{
    const std::string folder = dir + "/mdict";
    std::ifstream in(folder + "/plants.zip", std::ios::binary);
    if (!in)
        return true;
    // Shared with the handler, which needs the bytes long after start() has returned.
    auto zip
        = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    m_server
        = std::make_unique<httplib::SSLServer>((folder + "/cert.pem").c_str(), (folder + "/key.pem").c_str());
    if (!m_server->is_valid())
        return false;
    const std::string etag = "\"plants-" + std::to_string(zip->size()) + "\"";
    m_server->Get("/mdict/plants.zip", [zip, etag](const httplib::Request &, httplib::Response &res) {
        res.set_header("ETag", etag);
        res.set_header("Accept-Ranges", "bytes");
        // The server applies a requested range to this content (206 with Content-Range).
        res.set_content(*zip, "application/zip");
    });
    m_port = m_server->bind_to_any_port(host);
    if (m_port <= 0)
        return false;
    // listen_after_bind() blocks until stop(), hence the thread; binding earlier means the port is
    // already known here.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    if (!portFile.empty()) {
        // Written aside and renamed, so a script waiting for the port file does not read it half
        // written.
        const std::string partial = portFile + ".part";
        std::ofstream(partial) << m_port << '\n';
        std::rename(partial.c_str(), portFile.c_str());
    }
    say("MDict demo ZIP (import from a link): https://" + host + ":" + std::to_string(m_port)
        + "/mdict/plants.zip");
    return true;
}

void DemoMdictLink::stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}
