/*
 * Checks the proxy service against a fake asynchronous backend that records the addresses it is
 * asked for and can be told to fail once. The service receives that backend and an on/off switch
 * as two callables. The tests compare the answers with the recorded list to tell a new request
 * from a remembered answer.
 */
#include "services/audio/audio_proxy_service.h"
#include "support/task_wait.h"

#include <QTest>
#include <stdexcept>

using namespace Qt::StringLiterals;
using TestSupport::waitTask;

namespace {
struct Backend {
    QStringList asked;
    bool failNext = false;
};

QCoro::Task<QString> relay(Backend *backend, QString url)
{
    // Recorded before the failure check, so a failed call counts too: after one failure the first
    // success ends in /2.
    backend->asked << url;
    if (backend->failNext) {
        backend->failNext = false;
        throw std::runtime_error("proxy_url missing");
    }
    co_return u"https://relay.example.org/"_s + QString::number(backend->asked.size());
}
} // namespace

class TestAudioProxyService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void switchOffNeverAsks();
    void asksOncePerAddressAndKeepsNoFailure();
};

void TestAudioProxyService::switchOffNeverAsks()
{
    Backend backend;
    bool on = false;
    AudioProxyService proxy([&backend](QString url) { return relay(&backend, url); }, [&on] { return on; });
    QCOMPARE(waitTask(proxy.resolve(u"https://a.example.org/1.mp3"_s)), u"https://a.example.org/1.mp3"_s);
    // The switch callable reads this flag by reference, so the same service now sees it on; an
    // empty address must still not reach the backend.
    on = true;
    QCOMPARE(waitTask(proxy.resolve(QString())), QString());
    QVERIFY(backend.asked.isEmpty());
}

void TestAudioProxyService::asksOncePerAddressAndKeepsNoFailure()
{
    Backend backend;
    backend.failNext = true;
    AudioProxyService proxy([&backend](QString url) { return relay(&backend, url); }, [] { return true; });
    const QString a = u"https://a.example.org/1.mp3"_s;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitTask(proxy.resolve(a)));
    // The failure was not kept: the next play asks again, then the answer stays.
    QCOMPARE(waitTask(proxy.resolve(a)), u"https://relay.example.org/2"_s);
    QCOMPARE(waitTask(proxy.resolve(a)), u"https://relay.example.org/2"_s);
    QCOMPARE(waitTask(proxy.resolve(u"https://b.example.org/2.mp3"_s)), u"https://relay.example.org/3"_s);
    // Four resolves but three requests: the repeat of a after its success adds no entry.
    QCOMPARE(backend.asked, (QStringList { a, a, u"https://b.example.org/2.mp3"_s }));
}

QTEST_GUILESS_MAIN(TestAudioProxyService)
#include "tst_audio_proxy_service.moc"
