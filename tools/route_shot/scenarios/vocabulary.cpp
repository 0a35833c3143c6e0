// --vocabulary MODE: the Vocabulary tab over its own fake backend serving the demo's vocabulary
// (sample words in the three groups, reviews due around now, a year of study days). MODE is
// "content", "empty" (a signed-in user without words), "guest" or "error" (every vocabulary
// call fails).

#include "app/service_locator.h"
#include "demo_vocab.h"
#include "fake_backend.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<FakeBackend> g_backend;
std::unique_ptr<DemoVocab> g_vocab;

class VocabularyScenario : public RouteShot::Scenario {
public:
    VocabularyScenario()
        : Scenario(u"vocabulary"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"vocabulary"_s,
            u"the Vocabulary tab over its own backend: content, empty, guest or error"_s, u"mode"_s } };
    }

    bool prepare(RouteShot::Run &run) override
    {
        m_mode = run.value(u"vocabulary"_s);
        g_backend = std::make_unique<FakeBackend>();
        if (!g_backend->start()) {
            qWarning("vocabulary: the fake backend did not start");
            return false;
        }
        g_backend->onPrefix("*", "/api/v1/", FakeBackend::Reply::envelope());
        g_vocab = std::make_unique<DemoVocab>();
        g_vocab->install(
            *g_backend, [](const FakeBackend::Request &) { return std::string("shot-user"); }, {},
            m_mode == u"content");
        if (m_mode == u"error")
            g_backend->onPrefix(
                "GET", "/api/v1/podcast/vocab", FakeBackend::Reply::error(500, 500, u"down"_s));
        qputenv("MERLOWAVE_API_URL", g_backend->baseUrl().toUtf8());
        return true;
    }

    void opened(RouteShot::Run &) override
    {
        if (m_mode == u"guest")
            return;
        if (auto *auth = ServiceLocator::instance().find<AuthController>()) {
            auto session = std::make_shared<AuthSession>();
            session->accessToken = u"shot-token"_s;
            session->userId = u"shot-user"_s;
            session->nickname = u"Merle"_s;
            auth->setSession(session);
        }
    }

private:
    QString m_mode;
};

const RouteShot::Registrar<VocabularyScenario> registrar;

} // namespace
