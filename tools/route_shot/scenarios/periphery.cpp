// --webview MODE: the in-app web page over a page of its own backend: "loaded", "veil" (the
// page answers late) or "error" (nobody listens). --storage-seed: files in the caches, the
// downloads' record and the dictionary folders, so the storage page has figures.
// --dev-token: developer mode with a debug token (the correction review page's calls need it).

#include "app/app_paths.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "scenario.h"
#include "services/dev_mode/dev_mode_service.h"
#include "shell/navigation/app_nav.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Three independent scenarios: a web page served from a local backend, filler files that give the
// storage page its figures, and a debug token. The web one picks its address in prepare(), opens
// it in opened() and then waits a fixed time, since a stalled or refused page never finishes
// loading. This constant is the page it serves.
const char *policyPage = R"(<!doctype html><html><head><meta charset="utf-8"><style>
body{font-family:sans-serif;max-width:640px;margin:32px auto;padding:0 20px;line-height:1.6;color:#222}
h1{font-size:26px}h2{font-size:18px;margin-top:28px}</style></head><body>
<h1>Privacy Policy</h1><p>Merlowave keeps what you listen to and the words you save on this device,
and sends only what a feature needs to our service.</p><h2>What we collect</h2>
<p>Your account's phone number, the shows you follow and your saved words.</p>
<h2>Your choices</h2><p>You can delete your account and its data at any time from the app.</p>
</body></html>)";

// Makes a file of the given length without writing any data: opening truncates it and resize()
// then sets the size. Missing parent folders are created first, since open() does not make them. A
// file that cannot be opened is skipped silently.
void writeSized(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.resize(size);
}

class WebViewScenario : public RouteShot::Scenario {
public:
    WebViewScenario()
        : Scenario(u"webview"_s)
    { }
    QList<QCommandLineOption> options() const override
    {
        return { { u"webview"_s, u"The in-app web page: loaded, veil or error."_s, u"mode"_s } };
    }
    bool prepare(RouteShot::Run &run) override
    {
        const QString mode = run.value(u"webview"_s);
        // Kept in a member because the page is requested only after prepare() has returned.
        m_backend = std::make_unique<FakeBackend>();
        if (!m_backend->start())
            return false;
        auto reply = FakeBackend::Reply::text(policyPage, 200, "text/html; charset=utf-8");
        // The stall is put on the reply before it is registered below.
        if (mode == u"veil")
            reply.withFault(FakeBackend::Fault::Stall);
        m_backend->on("GET", "/privacy", reply);
        if (mode == u"error") {
            // Port 0 lets the system pick a free port. The probe closes at the end of this block,
            // so the address names a port with no listener and the connection is refused.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_url = u"http://127.0.0.1:%1/privacy"_s.arg(probe.serverPort());
        } else {
            m_url = m_backend->baseUrl() + u"/privacy"_s;
        }
        return true;
    }
    void opened(RouteShot::Run &) override { AppNav::openWebView(u"Privacy Policy"_s, QUrl(m_url)); }
    void show(RouteShot::Run &) override { RouteShot::settle(1500); }

private:
    std::unique_ptr<FakeBackend> m_backend;
    QString m_url;
};

class StorageSeedScenario : public RouteShot::Scenario {
public:
    StorageSeedScenario()
        : Scenario(u"storage-seed"_s)
    { }
    QList<QCommandLineOption> options() const override
    {
        return { { u"storage-seed"_s, u"Files in the caches and the dictionary folders."_s } };
    }
    // Sizes are in MiB: 412LL << 20 is 412 * 1,048,576 = 432,013,312 bytes. The two streams make
    // 645 MiB of audio cache, and all the files together about 1,019 MiB.
    void seed(RouteShot::Run &) override
    {
        const QString temp = AppPaths::temp();
        // Names as the player gives them: one stem per stream.
        writeSized(temp + u"/audio_cache/remote/5f1d2c.mp3"_s, 412LL << 20);
        writeSized(temp + u"/audio_cache/remote/5f1d2c.mp3.mime"_s, 10);
        writeSized(temp + u"/audio_cache/remote/9a0b7e.m4a"_s, 233LL << 20);
        writeSized(AppPaths::cache() + u"/cover_images/data8/0/cover"_s, 18LL << 20);
        writeSized(AppPaths::support() + u"/mdict/oxford/oxford.mdx"_s, 96LL << 20);
        writeSized(AppPaths::support() + u"/dict/ecdict.db"_s, 260LL << 20);
    }
};

class DevTokenScenario : public RouteShot::Scenario {
public:
    DevTokenScenario()
        : Scenario(u"dev-token"_s)
    { }
    QList<QCommandLineOption> options() const override
    {
        return { { u"dev-token"_s, u"Developer mode with a debug token."_s } };
    }
    void started(RouteShot::Run &) override
    {
        // Without a registered service the option has no effect.
        if (auto *dev = ServiceLocator::instance().find<DevModeService>())
            dev->setDebugToken(u"demo-debug-token"_s);
    }
};

// Each scenario class needs a registrar of its own; these are static objects, constructed at
// program start.
const RouteShot::Registrar<WebViewScenario> webViewRegistrar;
const RouteShot::Registrar<StorageSeedScenario> storageRegistrar;
const RouteShot::Registrar<DevTokenScenario> devTokenRegistrar;
} // namespace
