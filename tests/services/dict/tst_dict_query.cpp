/*
 * Checks which source DictQuery uses for a lookup and how it reports failures, with a fake HTTP
 * backend answering the online requests. A test registers the reply for a route, puts a
 * PodcastDictApi on the fixture's client and a DictQuery on top, then runs the lookup task to its
 * end. kindOf() turns a failed task into a value that QCOMPARE can check. Qt Test runs init() and
 * cleanup() around each data row, so routes are registered inside the test, after the fixture has
 * started.
 */
#include "services/dict/dict_query.h"

#include "../api/api_test_fixture.h"
#include "services/api/podcast_dict_api.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

class FakeLanguage : public NativeLanguageSource {
public:
    std::optional<QString> lang = u"zh-Hans"_s;
    std::optional<QString> nativeLanguage() const override { return lang; }
};

// Gives nullopt both for a lookup that succeeds and for one that ends with some other exception,
// so a comparison with an expected kind fails in either case instead of passing by accident.
std::optional<DictErrorKind> kindOf(QCoro::Task<DictEntry> task)
{
    const auto result = TestSupport::awaitTask(std::move(task));
    if (const auto e = result.errorAs<DictLookupException>())
        return e->kind();
    return std::nullopt;
}

} // namespace

class TestDictQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QVERIFY(m_f.start()); }
    void cleanup() { m_f.stop(); }
    void backendFailures_data();
    void backendFailures();
    void backendEntryKeepsItsSource();
    void localSourcesWithoutData();
    void effectiveSource_data();
    void effectiveSource();

private:
    ApiTest::Fixture m_f;
};

void TestDictQuery::backendFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code"); // 0: a body that is not an envelope
    QTest::addColumn<DictErrorKind>("kind");
    QTest::newRow("not found") << 404 << 9043 << DictErrorKind::LocalMiss;
    QTest::newRow("429 without a code") << 429 << 0 << DictErrorKind::RateLimited;
    // Status 503 alone means Unavailable, as the row without a code shows; code 9041 in the body
    // overrides it and gives RateLimited.
    QTest::newRow("the code wins over 503") << 503 << 9041 << DictErrorKind::RateLimited;
    QTest::newRow("unavailable code") << 500 << 9042 << DictErrorKind::Unavailable;
    QTest::newRow("503 without a code") << 503 << 0 << DictErrorKind::Unavailable;
    QTest::newRow("other code") << 500 << 9999 << DictErrorKind::Generic;
    // A 200 status does not make the answer a success: the non-zero code in the envelope still
    // ends the lookup with an error.
    QTest::newRow("code in a 200 envelope") << 200 << 9043 << DictErrorKind::LocalMiss;
}

void TestDictQuery::backendFailures()
{
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(DictErrorKind, kind);
    // Code 0 sends plain text, so the HTTP status is all the client can go by. The other two
    // branches put the code in the body.
    if (code == 0)
        m_f.backend->on("GET", "/api/v1/podcast/dict/run", Reply::text("busy", status, "text/plain"));
    else if (status == 200)
        m_f.backend->on("GET", "/api/v1/podcast/dict/run", Reply::envelope(QJsonObject(), code, u"m"_s));
    else
        m_f.backend->on("GET", "/api/v1/podcast/dict/run", Reply::error(status, code, u"m"_s));
    FakeLanguage lang;
    PodcastDictApi api(m_f.client.get());
    DictQuery query(&api, &lang, nullptr, nullptr);
    QCOMPARE(kindOf(query.lookup(u"run"_s, DictSource::EcdictOnline, true, false)), kind);
}

void TestDictQuery::backendEntryKeepsItsSource()
{
    m_f.backend->on("GET", "/api/v1/podcast/dict/run",
        Reply::envelope(ApiTest::object(R"({"word":"run","source":"llm","content":{}})")));
    FakeLanguage lang;
    lang.lang = u"ja"_s;
    PodcastDictApi api(m_f.client.get());
    DictQuery query(&api, &lang, nullptr, nullptr);
    // The language is Japanese here because FakeLanguage starts as zh-Hans; the query check below
    // could not otherwise tell the configured language from that default.
    const DictEntry e = TestSupport::waitTask(query.lookup(u"run"_s, DictSource::Llm, false, false));
    QCOMPARE(e.word, u"run"_s);
    QCOMPARE(e.source, DictSource::Llm);
    QVERIFY(QString::fromStdString(m_f.last().query).contains(u"lang=ja"_s));
}

void TestDictQuery::localSourcesWithoutData()
{
    // No offline database: refused before any query; no MDict selected: a miss.
    FakeLanguage lang;
    PodcastDictApi api(m_f.client.get());
    MdictService mdict(nullptr, nullptr);
    DictQuery query(&api, &lang, nullptr, &mdict);
    QCOMPARE(kindOf(query.lookup(u"run"_s, DictSource::EcdictOffline, true, false)),
        DictErrorKind::LocalNotDownloaded);
    QCOMPARE(kindOf(query.lookup(u"run"_s, DictSource::Mdict, true, false)), DictErrorKind::LocalMiss);
    // Both refusals come from the local side, so neither lookup may fall back to the network and
    // leave a request at the backend.
    QVERIFY(m_f.backend->requests().empty());
}

void TestDictQuery::effectiveSource_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<DictSource>("source");
    QTest::addColumn<DictSource>("used");
    QTest::newRow("zh offline") << u"zh-Hans"_s << DictSource::EcdictOffline << DictSource::EcdictOffline;
    QTest::newRow("zh mdict") << u"zh-Hans"_s << DictSource::Mdict << DictSource::Mdict;
    // ECDICT sources, online or offline, become Llm for Japanese, while Mdict stays as chosen.
    QTest::newRow("ja online") << u"ja"_s << DictSource::EcdictOnline << DictSource::Llm;
    QTest::newRow("ja offline") << u"ja"_s << DictSource::EcdictOffline << DictSource::Llm;
    QTest::newRow("ja mdict") << u"ja"_s << DictSource::Mdict << DictSource::Mdict;
}

void TestDictQuery::effectiveSource()
{
    QFETCH(QString, lang);
    QFETCH(DictSource, source);
    QFETCH(DictSource, used);
    FakeLanguage language;
    language.lang = lang;
    // The choice depends on the language and the requested source alone, so the API and both local
    // services can be null.
    DictQuery query(nullptr, &language, nullptr, nullptr);
    QCOMPARE(query.effectiveSource(source), used);
}

QTEST_GUILESS_MAIN(TestDictQuery)
#include "tst_dict_query.moc"
