#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

// The demo's MDict ZIP for the import from a link: "<dir>/mdict/plants.zip" over https on a
// loopback port of its own, with the certificate make_demo.py made beside it (cert.pem is the
// root scripts/run hands the app). Ranges are answered, so a cut download resumes.
class DemoMdictLink {
public:
    DemoMdictLink();
    ~DemoMdictLink();
    // Nothing (and true) when the content has no ZIP. With `portFile`, the port is written there.
    bool start(const std::string &dir, const std::string &host, const std::string &portFile,
        const std::function<void(const std::string &)> &say);
    void stop();
    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};
