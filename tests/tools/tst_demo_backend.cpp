// The demo backend that scripts/run starts: its answers read through the app's own API classes,
// the one-time code and the slider puzzle, its files, and that the program ends with its parent.
#include "demo_routes.h"
#include "fake_auth_server.h"
#include "fake_backend.h"
#include "services/api/api_client.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_explain_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/api/podcast_note_api.h"
#include "task_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

// A guest: both calls give an empty token. `m_client` uses it, which is why the tests can reuse
// that client wherever they need a request without a user.
class NoTokens final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override { co_return QString(); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QString(); }
};

// A signed-in user with one token for good. A refresh gives the same token again, so it has to
// stay valid for the whole test; the tests that use it set the expiry an hour ahead.
class FixedToken final : public AccessTokenSource {
public:
    explicit FixedToken(QString token)
        : m_token(std::move(token))
    { }
    // A copy: QCoro moves from what co_return names.
    QCoro::Task<QString> accessToken() override { co_return QString(m_token); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QString(m_token); }

private:
    QString m_token;
};

// Makes the parent folders first, so a name such as "captcha/bg0.png" works in an empty folder. A
// failed QVERIFY leaves this function alone: the failure is recorded, but writeDemoFolder goes on
// with the next file.
void writeFile(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    QVERIFY(dir.mkpath(QFileInfo(dir.filePath(name)).path()));
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Text that is not a JSON object gives an empty object, without an error.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// A demo folder in the shape demo/make_demo.py writes, with one of everything.
void writeDemoFolder(const QDir &dir)
{
    // The addresses use the placeholder host demo.invalid. The tests compare the answers with the
    // server's own base address, so an address that was not rewritten shows up as a mismatch.
    writeFile(dir, u"routes.json"_s, R"({"routes": [
        {"method": "GET", "path": "/api/v1/podcast/shows/demo-show", "data": {"id": "demo-show",
         "title": "Demo Show", "author": "Demo Studio", "cover_url": "http://demo.invalid/files/covers/demo-show.png",
         "feed_url": "http://demo.invalid/files/feeds/demo-show.xml", "cefr_level": "A2"}},
        {"method": "POST", "path": "/api/v1/podcast/transcripts/batch", "data": {"items": [
         {"show_id": "demo-show", "rss_guid": "g1", "status": "ready",
          "transcript_url": "http://demo.invalid/files/transcripts/g1.en.json"}]}}]})");
    // There are two charts, "all" and "1304". The catalog test asks for "1304" and for "9999",
    // which is left out here so that the fallback to "all" is what answers.
    writeFile(dir, u"catalog.json"_s, R"({"charts": {
        "all": [{"show_id": "demo-show", "title": "Demo Show", "cover_url": "http://demo.invalid/c.png"}],
        "1304": [{"show_id": "edu-show", "title": "Edu Show"}]}})");
    // The keys are lower case and use the straight apostrophe. The lookups of "Coffee" and of the
    // curly form find them only when the word is normalised on the way.
    writeFile(dir, u"dictionary.json"_s, R"({"words": {"coffee": {"word": "coffee", "content": {
        "phonetics": [{"label": "US", "us": "/ˈkɔːfi/"}],
        "senses": [{"part_of_speech": "n.", "definition": "咖啡", "definition_en": "a hot drink"}]}},
        "don't": {"word": "don't", "content": {"senses": [{"part_of_speech": "v.", "definition": "不要",
        "definition_en": "do not"}]}}}})");
    writeFile(dir, u"explain.json"_s,
        R"({"sentences": {"I like coffee.": {"zh-Hans": "我喜欢咖啡。", "ja": "私はコーヒーが好きです。"}}})");
    // The title here differs from the one in routes.json, so a hit for "kitchen" must come from
    // this file. The collection id 9100002 is what the catalog test resolves back to demo-show.
    writeFile(dir, u"search.json"_s, R"({"shows": [{"show_id": "demo-show", "title": "The City Kitchen",
        "author": "Demo Studio", "cover_url": "http://demo.invalid/c.png", "collection_id": 9100002,
        "directory": {"collectionId": 9100002, "collectionName": "The City Kitchen", "artistName": "Demo Studio",
                      "feedUrl": "http://demo.invalid/files/feeds/demo-show.xml"}}]})");
    // The answer to the puzzle is x 150, y 40. solvePuzzle and sliderPuzzle send these numbers, so
    // a change here has to be made there too.
    writeFile(dir, u"captcha.json"_s,
        R"({"puzzles": [{"background": "captcha/bg0.png", "slider": "captcha/piece0.png",
        "x": 150, "y": 40, "width": 320, "height": 180, "slider_size": 48}]})");
    writeFile(dir, u"captcha/bg0.png"_s, "background bytes");
    writeFile(dir, u"captcha/piece0.png"_s, "piece bytes");
    // The rows of signInRefusals_data lean on this file: an account that works, one whose phone is
    // not confirmed, a phone to which sending fails, and the error code for each browser provider.
    writeFile(dir, u"accounts.json"_s,
        R"({"password_account": {"phone": "+8613800000000", "password": "pw-demo"},
        "unconfirmed_account": {"phone": "+8613700000000", "password": "pw-later"},
        "send_fails_phone": "+8613900000000",
        "browser_sign_in": {"google": "provider_disabled", "apple": "identity_already_exists"}})");
    writeFile(dir, u"files/feeds/demo-show.xml"_s,
        "<rss><channel><item><enclosure "
        "url=\"http://demo.invalid/files/audio/a.mp3\"/></item></channel></rss>");
    // Two halves of different letters, so that a range starting at 1000 shows an offset that is
    // off by one: byte 999 is still an "a".
    writeFile(dir, u"files/audio/a.mp3"_s, QByteArray(1000, 'a') + QByteArray(1000, 'b'));
}

} // namespace

// Every test function gets new servers, new routes and a new guest client from init, and cleanup
// takes them down again, so accounts, notes and tickets do not carry over. The demo folder lives
// as long as the test object and is written again before each function. Requests go through the
// app's own ApiClient, either by way of its API classes or by the post and get helpers when a test
// wants the raw status and body.
class TestDemoBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void catalogThroughTheApiClasses();
    void dictionary_data();
    void dictionary();
    void explanationStream();
    void explanationFollowUpNeedsItsSession();
    void emptySuccessAndFiles();
    void oneTimeCodeAndPassword();
    void signInRefusals_data();
    void signInRefusals();
    void sliderPuzzle();
    void favesArePerUser();
    void notesArePerUser();
    void programEndsWithItsParent();

private:
    QJsonObject post(const QString &path, const QJsonObject &body, int *status = nullptr,
        const ApiPath::Query &query = {});
    QJsonObject get(const QString &path, const ApiPath::Query &query, int *status);
    // The ticket of a solved puzzle, as the app sends it with a sign-in request.
    QString solvePuzzle();
    // Takes the body by value, so the caller's object stays as it was and can be sent again with
    // another ticket.
    static QJsonObject withTicket(QJsonObject body, const QString &ticket)
    {
        body.insert(u"gotrue_meta_security"_s, QJsonObject { { u"captcha_token"_s, ticket } });
        return body;
    }

    QTemporaryDir m_dir;
    // The auth server is built over a reference to the backend, so the backend has to outlive it.
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<DemoRoutes> m_routes;
    NoTokens m_tokens;
    std::unique_ptr<ApiClient> m_client;
    // Lines the routes print, among them the one-time codes. The callback given to install appends
    // them under the mutex, so a test takes the mutex to read them.
    QStringList m_printed;
    std::mutex m_printMutex;
};

void TestDemoBackend::init()
{
    writeDemoFolder(QDir(m_dir.path()));
    m_backend = std::make_unique<FakeBackend>();
    m_auth = std::make_unique<FakeAuthServer>(*m_backend);
    m_routes = std::make_unique<DemoRoutes>();
    // load and install both report through this string. A failing QVERIFY2 prints it and leaves
    // init, and Qt Test then does not run the test function.
    std::string error;
    QVERIFY2(m_routes->load(m_dir.path().toStdString(), &error), error.c_str());
    QVERIFY(m_backend->start());
    QVERIFY2(m_routes->install(
                 *m_backend, *m_auth,
                 [this](const std::string &line) {
                     std::lock_guard lock(m_printMutex);
                     m_printed.append(QString::fromStdString(line));
                 },
                 &error),
        error.c_str());
    m_client = std::make_unique<ApiClient>(
        QUrl(m_backend->baseUrl()), [] { return u"open"_s; }, [] { return HeaderList {}; }, &m_tokens);
}

void TestDemoBackend::cleanup()
{
    // The order matters: the client goes before the server it talks to, the backend is stopped
    // while the auth server and the routes still exist, and it is freed after the auth server that
    // refers to it. Clearing the printed lines lets each test count its codes from zero.
    m_client.reset();
    m_backend->stop();
    m_auth.reset();
    m_routes.reset();
    m_backend.reset();
    m_printed.clear();
}

// Sends JSON as a guest and gives back the answer's object for success and refusal alike. A
// refusal arrives as an HttpFailure, whose body holds the error code the tests look at. `status`
// may be null; it becomes 0 when the failure has no HTTP status. A body that is not a JSON object
// gives an empty one, and other exceptions, such as a TaskTimeout, pass through to the test.
QJsonObject TestDemoBackend::post(
    const QString &path, const QJsonObject &body, int *status, const ApiPath::Query &query)
{
    try {
        const ApiResponse r
            = TestSupport::waitTask(m_client->send(ApiRequest::withJson("POST", path, body, query)));
        if (status)
            *status = r.status;
        return QJsonDocument::fromJson(r.body).object();
    } catch (const HttpFailure &f) {
        if (status)
            *status = f.status.value_or(0);
        return QJsonDocument::fromJson(f.body).object();
    }
}

// The same for a GET, except that `status` must not be null here.
QJsonObject TestDemoBackend::get(const QString &path, const ApiPath::Query &query, int *status)
{
    try {
        const ApiResponse r = TestSupport::waitTask(m_client->send(ApiRequest::get(path, query)));
        *status = r.status;
        return QJsonDocument::fromJson(r.body).object();
    } catch (const HttpFailure &f) {
        *status = f.status.value_or(0);
        return QJsonDocument::fromJson(f.body).object();
    }
}

// Asks for a puzzle and answers it with the exact place from captcha.json. When either step is
// refused, the missing fields turn into an empty string instead of an error. A ticket is spent by
// one request, so callers make a new one for each.
QString TestDemoBackend::solvePuzzle()
{
    const QJsonObject puzzle
        = post(u"/api/v1/captcha/slider/generate"_s, parse(R"({"scene":"sms"})")).value(u"data"_s).toObject();
    return post(u"/api/v1/captcha/slider/verify"_s,
        QJsonObject { { u"token"_s, puzzle.value(u"token"_s) }, { u"x"_s, 150 }, { u"y"_s, 40 },
            { u"trail"_s, QJsonArray() } })
        .value(u"data"_s)
        .toObject()
        .value(u"ticket"_s)
        .toString();
}

void TestDemoBackend::catalogThroughTheApiClasses()
{
    PodcastApi api(m_client.get());
    const QString base = m_backend->baseUrl();

    // The folder's placeholder address becomes the server's own.
    const Show show = TestSupport::waitTask(api.getShow(u"demo-show"_s));
    QCOMPARE(show.title, u"Demo Show"_s);
    QCOMPARE(show.feedUrl, base + u"/files/feeds/demo-show.xml"_s);

    // A chart of a category with content, and the whole list for any other one.
    const auto education = TestSupport::waitTask(api.listChart(u"1304"_s, std::nullopt, u"us"_s));
    QCOMPARE(education.size(), 1);
    QCOMPARE(education[0].showId, u"edu-show"_s);
    const auto other = TestSupport::waitTask(api.listChart(u"9999"_s, std::nullopt, u"us"_s));
    QCOMPARE(other.size(), 1);
    QCOMPARE(other[0].coverUrl, base + u"/c.png"_s);
    // No content for these lists: an empty success, not a failure.
    QVERIFY(TestSupport::waitTask(api.listCategoryEpisodes(u"1304"_s, std::nullopt, u"us"_s)).isEmpty());

    const auto statuses = TestSupport::waitTask(api.getTranscriptStatuses({ { u"demo-show"_s, u"g1"_s } }));
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses[0].status, TranscriptStatus::Ready);
    // The empty default makes a missing address fail the comparison; value() would throw out of
    // the test instead.
    QCOMPARE(statuses[0].transcriptUrl.value_or(QString()), base + u"/files/transcripts/g1.en.json"_s);

    // Matches the title "The City Kitchen" without regard to case, as the author search below does
    // with "Demo Studio".
    const auto found = TestSupport::waitTask(api.searchShows(u"kitchen"_s));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].showId, u"demo-show"_s);
    QVERIFY(TestSupport::waitTask(api.searchShows(u"nothing like it"_s)).isEmpty());
    QCOMPARE(TestSupport::waitTask(api.listShowsByAuthor(u"demo studio"_s)).size(), 1);

    // A directory hit resolves to its show; an unknown collection is a failure.
    QCOMPARE(TestSupport::waitTask(api.resolveShow(9100002, u"us"_s)), u"demo-show"_s);
    const auto missing = TestSupport::awaitTask(api.resolveShow(42, u"us"_s));
    // errorAs is empty for no error, for an error of another type and for a task that never ended,
    // so this insists on an ApiException.
    QVERIFY(missing.errorAs<ApiException>());

    // The public directory's shape, read by the app's directory mapping.
    const ApiResponse directory = TestSupport::waitTask(m_client->send(
        ApiRequest::get(u"/search"_s, { { u"term"_s, u"City"_s }, { u"country"_s, u"us"_s } })));
    const QJsonArray results = QJsonDocument::fromJson(directory.body).object().value(u"results"_s).toArray();
    QCOMPARE(results.size(), 1);
    const auto hit = SearchShowItem::fromApple(results[0].toObject(), u"us"_s);
    // Checked first because the next line reads through `hit`.
    QVERIFY(hit);
    QCOMPARE(hit->appleCollectionId, std::optional<qint64>(9100002));
}

void TestDemoBackend::dictionary_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("definition"); // empty: not found
    QTest::newRow("chinese learner") << u"coffee"_s << u"zh-Hans"_s << u"咖啡"_s;
    QTest::newRow("capitalised as in a sentence") << u"Coffee"_s << u"zh-Hans"_s << u"咖啡"_s;
    // The entry has a Chinese and an English definition but no Japanese one, so a learner with
    // another language is expected to get the English text.
    QTest::newRow("japanese learner reads the english sense") << u"coffee"_s << u"ja"_s << u"a hot drink"_s;
    QTest::newRow("curly apostrophe") << u"don\u2019t"_s << u"zh-Hans"_s << u"不要"_s;
    // The null string counts as empty, which sends this row into the not-found branch of the test.
    QTest::newRow("not in the table") << u"zebra"_s << u"zh-Hans"_s << QString();
}

void TestDemoBackend::dictionary()
{
    QFETCH(QString, word);
    QFETCH(QString, lang);
    QFETCH(QString, definition);
    PodcastDictApi api(m_client.get());
    // awaitTask keeps the exception as a value, so one test body can serve the rows that find a
    // word and the row that must not.
    const auto result = TestSupport::awaitTask(api.lookup(lang, DictSource::EcdictOnline, word));
    if (definition.isEmpty()) {
        const auto error = result.errorAs<ApiException>();
        QVERIFY(error);
        // Comparing the code keeps another failure, such as a server that does not answer, from
        // passing as "not found".
        QCOMPARE(error->code(), std::optional<int>(PodcastDictApi::notFoundCode));
        return;
    }
    // Stops a failed lookup here, before the lines below read through the empty optional.
    QVERIFY(result.value);
    QCOMPARE(result.value->senses.size(), 1);
    QCOMPARE(result.value->senses[0].definition, definition);
}

void TestDemoBackend::explanationStream()
{
    PodcastExplainApi api(m_client.get());
    // The sentence is spelled exactly as its key in explain.json, and the word is a key of
    // dictionary.json. The check at the end looks for a text from each, so it covers both tables.
    const QJsonObject body { { u"episode_id"_s, u"e"_s }, { u"start_ms"_s, 0 },
        { u"target_type"_s, u"word"_s }, { u"target_text"_s, u"coffee"_s }, { u"lang"_s, u"zh-Hans"_s },
        { u"context"_s,
            QJsonObject {
                { u"before"_s, u""_s }, { u"sentence"_s, u"I like coffee."_s }, { u"after"_s, u""_s } } } };
    std::unique_ptr<ExplainStream> stream(api.explain(body));
    QString text;
    bool session = false, done = false, finished = false, failed = false;
    // Connected before start, so the first events cannot be missed. The explanation arrives in
    // pieces, and `text` joins them in the order they come.
    connect(stream.get(), &ExplainStream::event, this, [&](const ExplainEvent &e) {
        if (std::holds_alternative<ExplainSessionEvent>(e))
            session = true;
        else if (const auto *d = std::get_if<ExplainDeltaEvent>(&e))
            text += d->text;
        else if (std::holds_alternative<ExplainDoneEvent>(e))
            done = true;
    });
    connect(stream.get(), &ExplainStream::finished, this, [&] { finished = true; });
    connect(stream.get(), &ExplainStream::failed, this, [&] { failed = true; });
    stream->start();
    // Waiting for either end lets a failed stream stop the test at once instead of after ten
    // seconds; the next line then tells the two apart.
    QTRY_VERIFY_WITH_TIMEOUT(finished || failed, 10000);
    QVERIFY(!failed);
    QVERIFY(session && done);
    // The word's meaning and the sentence's translation, in the learner's language.
    QVERIFY2(text.contains(u"咖啡"_s) && text.contains(u"我喜欢咖啡。"_s), qPrintable(text));
}

void TestDemoBackend::explanationFollowUpNeedsItsSession()
{
    PodcastExplainApi api(m_client.get());
    const QJsonObject context { { u"before"_s, QJsonArray() }, { u"sentence"_s, u"I like coffee."_s },
        { u"after"_s, QJsonArray() } };
    // Runs one request to its end and gives the code of its error event, or 0 when there was none.
    // Zero matches neither code expected below, so a stream that wrongly succeeds fails the test.
    const auto errorCodeOf = [&](const QJsonObject &body) {
        std::unique_ptr<ExplainStream> stream(api.explain(body));
        int code = 0;
        bool ended = false;
        connect(stream.get(), &ExplainStream::event, this, [&](const ExplainEvent &e) {
            if (const auto *err = std::get_if<ExplainErrorEvent>(&e))
                code = err->code;
        });
        connect(stream.get(), &ExplainStream::finished, this, [&] { ended = true; });
        connect(stream.get(), &ExplainStream::failed, this, [&] { ended = true; });
        stream->start();
        // The macro contains a plain `return;`, which a lambda that returns an int cannot hold, so
        // it sits in a void lambda of its own. After a timeout the test is marked failed, and the
        // outer lambda still goes on to return `code`.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(ended, 10000); }();
        return code;
    };
    // The session id "nope" was never given out by an earlier explanation, which is what the first
    // comparison expects to be refused with 9184.
    QJsonObject followUp { { u"episode_id"_s, u"e"_s }, { u"start_ms"_s, 0 }, { u"target_type"_s, u"sentence"_s },
        { u"lang"_s, u"en"_s }, { u"context"_s, context }, { u"session_id"_s, u"nope"_s },
        { u"question"_s, u"Why?"_s } };
    QCOMPARE(errorCodeOf(followUp), 9184);
    // insert replaces the question and leaves the unknown session in place, so the code named in
    // the question has to win over 9184.
    followUp.insert(u"question"_s, u"/error 9183"_s);
    QCOMPARE(errorCodeOf(followUp), 9183);
}

void TestDemoBackend::emptySuccessAndFiles()
{
    // A feature with no demo content yet answers success with empty data.
    const QJsonObject notes
        = TestSupport::waitTask(m_client->fetchData(ApiRequest::get(u"/api/v1/podcast/unknown-feature"_s)));
    QVERIFY(notes.isEmpty());

    const QString base = m_backend->baseUrl();
    const ApiResponse feed
        = TestSupport::waitTask(m_client->send(ApiRequest::get(u"/files/feeds/demo-show.xml"_s)));
    // Compares the start of the type, so a charset after it does no harm.
    QVERIFY(feed.contentType.startsWith("application/rss+xml"));
    QVERIFY(feed.body.contains((base + u"/files/audio/a.mp3"_s).toUtf8()));
    QVERIFY(!feed.body.contains("demo.invalid"));

    ApiRequest range = ApiRequest::get(u"/files/audio/a.mp3"_s);
    // Both ends of a byte range are included: 1000 to 1003 is four bytes, the first four of the
    // second half.
    range.setHeader("Range", "bytes=1000-1003");
    const ApiResponse part = TestSupport::waitTask(m_client->send(range));
    QCOMPARE(part.status, 206);
    QCOMPARE(part.body, QByteArray("bbbb"));
    QCOMPARE(part.contentType, QByteArray("audio/mpeg"));

    // Only files below the folder's files/ and storage/ are served.
    for (const QString &path :
        { u"/files/%2E%2E/routes.json"_s, u"/files/../accounts.json"_s, u"/files/nothing.mp3"_s }) {
        // The first two paths name files that do exist in the demo folder, one level above files/,
        // so their failure is not a matter of a missing file. The third is a name that was never
        // written.
        const auto result = TestSupport::awaitTask(m_client->send(ApiRequest::get(path)));
        QVERIFY2(result.error, qPrintable(path));
    }
}

void TestDemoBackend::oneTimeCodeAndPassword()
{
    int status = 0;
    const QJsonObject phone { { u"phone"_s, u"+8613911112222"_s } };
    const QString ticket = solvePuzzle();
    QVERIFY(!ticket.isEmpty());
    post(u"/auth/v1/otp"_s, withTicket(phone, ticket), &status);
    QCOMPARE(status, 200);
    QString code;
    {
        // The lock ends with this block, before the next request is sent: a handler that prints a
        // line needs the same mutex.
        std::lock_guard lock(m_printMutex);
        QCOMPARE(m_printed.size(), 1);
        QVERIFY(m_printed[0].startsWith(u"one-time code for +8613911112222: "_s));
        // Takes what follows the first ": " of the line, so a line that ends in ": 123456" gives
        // "123456".
        code = m_printed[0].section(u": "_s, 1);
    }
    QCOMPARE(code.size(), 6);
    // A ticket is good for one request.
    const QJsonObject again = post(u"/auth/v1/otp"_s, withTicket(phone, ticket), &status);
    QCOMPARE(status, 400);
    QCOMPARE(again.value(u"code"_s).toString(), u"captcha_failed"_s);

    // Differs from the real code in every case, even when that happens to be 000000.
    const QString wrong = code == u"000000"_s ? u"111111"_s : u"000000"_s;
    post(u"/auth/v1/verify"_s,
        QJsonObject { { u"phone"_s, u"+8613911112222"_s }, { u"token"_s, wrong }, { u"type"_s, u"sms"_s } },
        &status);
    QCOMPARE(status, 403);
    // The real code is sent after a wrong one, so this also shows that one failed try does not use
    // the code up.
    const QJsonObject session = post(u"/auth/v1/verify"_s,
        QJsonObject { { u"phone"_s, u"+8613911112222"_s }, { u"token"_s, code }, { u"type"_s, u"sms"_s } },
        &status);
    QCOMPARE(status, 200);
    QVERIFY(!session.value(u"access_token"_s).toString().isEmpty());

    // The account of accounts.json signs in with its password, and only with it.
    const QString tokenPath = u"/auth/v1/token"_s;
    const ApiPath::Query grant { { u"grant_type"_s, u"password"_s } };
    post(tokenPath,
        withTicket(QJsonObject { { u"phone"_s, u"+8613800000000"_s }, { u"password"_s, u"pw-demo"_s } },
            solvePuzzle()),
        &status, grant);
    QCOMPARE(status, 200);
    // A new ticket and the right phone leave the password as the one thing wrong, so the refusal
    // is about the password.
    const QJsonObject refused = post(tokenPath,
        withTicket(QJsonObject { { u"phone"_s, u"+8613800000000"_s }, { u"password"_s, u"other"_s } },
            solvePuzzle()),
        &status, grant);
    QCOMPARE(status, 400);
    QCOMPARE(refused.value(u"msg"_s).toString(), u"Invalid login credentials"_s);
    // No phone: refused, and no code is made.
    post(u"/auth/v1/otp"_s, QJsonObject {}, &status);
    QCOMPARE(status, 400);
    std::lock_guard lock(m_printMutex);
    // Still the single line from the first request: neither the spent ticket nor the request
    // without a phone made a code.
    QCOMPARE(m_printed.size(), 1);
}

void TestDemoBackend::signInRefusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body"); // for POST; "provider" alone for GET /authorize
    // When true, the test solves a puzzle first and sends its ticket, so that the refusal comes
    // from a later check than the captcha.
    QTest::addColumn<bool>("ticket");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    const QJsonObject unconfirmed { { u"phone"_s, u"+8613700000000"_s }, { u"password"_s, u"pw-later"_s } };
    // Phone and password are right, so the row that uses them without a ticket can be refused for
    // the ticket alone.
    const QJsonObject account { { u"phone"_s, u"+8613800000000"_s }, { u"password"_s, u"pw-demo"_s } };
    QTest::newRow("code without a ticket")
        << u"/auth/v1/otp"_s << QJsonObject { { u"phone"_s, u"+8613911112222"_s } } << false << 400
        << u"captcha_failed"_s;
    // The phone is the `send_fails_phone` of accounts.json. With a good ticket the request gets as
    // far as the sending, and the status is 422 where a bad ticket gives 400.
    QTest::newRow("sending fails") << u"/auth/v1/otp"_s << QJsonObject { { u"phone"_s, u"+8613900000000"_s } }
                                   << true << 422 << u"sms_send_failed"_s;
    QTest::newRow("password without a ticket")
        << u"/auth/v1/token"_s << account << false << 400 << u"captcha_failed"_s;
    QTest::newRow("phone not confirmed")
        << u"/auth/v1/token"_s << unconfirmed << true << 400 << u"phone_not_confirmed"_s;
    // The codes of this row and the next come from `browser_sign_in` in accounts.json.
    QTest::newRow("google not enabled")
        << u"/auth/v1/authorize"_s << QJsonObject { { u"provider"_s, u"google"_s } } << false << 400
        << u"provider_disabled"_s;
    QTest::newRow("apple belongs to another user")
        << u"/auth/v1/authorize"_s << QJsonObject { { u"provider"_s, u"apple"_s } } << false << 422
        << u"identity_already_exists"_s;
}

void TestDemoBackend::signInRefusals()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(bool, ticket);
    QFETCH(int, status);
    QFETCH(QString, code);
    int got = 0;
    QJsonObject answer;
    // Authorize is a GET with the provider in its query; the other paths take a POST, and the
    // token path also needs its grant type in the query. A puzzle is solved just for the rows that
    // ask for a ticket.
    if (path == u"/auth/v1/authorize"_s)
        answer = get(path, { { u"provider"_s, body.value(u"provider"_s).toString() } }, &got);
    else
        answer = post(path, ticket ? withTicket(body, solvePuzzle()) : body, &got,
            path == u"/auth/v1/token"_s ? ApiPath::Query { { u"grant_type"_s, u"password"_s } }
                                        : ApiPath::Query {});
    QCOMPARE(got, status);
    QCOMPARE(answer.value(u"code"_s).toString(), code);
    std::lock_guard lock(m_printMutex);
    QVERIFY(m_printed.isEmpty()); // no code was made
    // The console names every way to sign in.
    const std::vector<std::string> notes = m_routes->signInNotes();
    // The size is checked before the element is read, since a failed QCOMPARE leaves the function.
    QCOMPARE(int(notes.size()), 6);
    QCOMPARE(notes[1], std::string("password account: +8613800000000 / pw-demo"));
}

// Follows and saved episodes are kept for the user who made them, as the library lists them.
void TestDemoBackend::notesArePerUser()
{
    m_auth->addUser("+8613911110001", "a", "alice");
    m_auth->addUser("+8613911110002", "b", "bob");
    // Seconds since the epoch, one hour ahead, so the tokens outlast the test.
    const qint64 exp = QDateTime::currentSecsSinceEpoch() + 3600;
    FixedToken aliceToken(QString::fromStdString(m_auth->accessTokenFor("alice", exp)));
    FixedToken bobToken(QString::fromStdString(m_auth->accessTokenFor("bob", exp)));
    // Builds a client that differs from `m_client` in its token source alone. The client keeps the
    // pointer, which is why the tokens are declared before the clients and outlive them.
    const auto client = [this](AccessTokenSource *tokens) {
        return std::make_unique<ApiClient>(
            QUrl(m_backend->baseUrl()), [] { return u"open"_s; }, [] { return HeaderList {}; }, tokens);
    };
    auto aliceClient = client(&aliceToken);
    auto bobClient = client(&bobToken);
    PodcastNoteApi alice(aliceClient.get());
    PodcastNoteApi bob(bobClient.get());
    // Saves a note as alice. With a session the note also carries a snapshot of one message, which
    // the checks of lists and single notes below rely on.
    const auto save = [&](const QString &episode, qint64 startMs, const QString &session = {}) {
        PodcastNoteApi::NewNote n;
        n.episodeId = episode;
        n.startMs = startMs;
        n.sentence = u"Line"_s;
        n.sessionId = session;
        if (!session.isEmpty())
            n.snapshot = { { u"user"_s, u"why?"_s } };
        return TestSupport::waitTask(alice.create(n)).note;
    };
    const PodcastNote first = save(u"e1"_s, 5000);
    QVERIFY(!first.id.isEmpty());
    // The same episode and start time without a session gives back the note already there, so this
    // call adds nothing to the count.
    QCOMPARE(save(u"e1"_s, 5000).id, first.id); // one plain note per line
    QVERIFY(save(u"e1"_s, 5000, u"s1"_s).id != first.id);
    // Makes 51 notes in all, two on e1 and 49 here, one more than the 50 of a page. The start
    // times run from 0 to 48000 in steps of 1000; with equal ones the notes would merge and the
    // second page would be empty.
    for (int i = 0; i < 49; ++i)
        save(u"e2"_s, i * 1000);

    const auto page = TestSupport::waitTask(alice.list());
    QCOMPARE(page.items.size(), 50);
    QCOMPARE(page.items[0].episodeId, u"e2"_s); // newest first
    QVERIFY(page.items[0].snapshot.isEmpty());
    const auto last = TestSupport::waitTask(alice.list(page.nextCursor));
    // One note is left for the second page, and with the newest first it has to be the oldest. The
    // empty cursor after it marks the end of the list.
    QCOMPARE(last.items.size(), 1);
    QCOMPARE(last.items[0].id, first.id);
    QVERIFY(last.nextCursor.isEmpty());

    const QList<PodcastNote> episode = TestSupport::waitTask(alice.listByEpisode(u"e1"_s));
    QCOMPARE(episode.size(), 2);
    // Both notes start at 5000; the one saved with a session is expected second. The list says
    // that a conversation exists, and get is what brings it.
    QVERIFY(episode[1].hasSnapshot);
    QVERIFY(episode[1].snapshot.isEmpty()); // lists leave the conversation out
    QCOMPARE(TestSupport::waitTask(alice.get(episode[1].id)).snapshot.size(), 1);

    TestSupport::waitTask(alice.updateAnnotation(first.id, u"remember"_s));
    QCOMPARE(TestSupport::waitTask(alice.get(first.id)).annotation, u"remember"_s);
    // Removes the plain note; the one with a session on the same line has its own id and must
    // stay.
    TestSupport::waitTask(alice.remove(first.id));
    QCOMPARE(TestSupport::waitTask(alice.listByEpisode(u"e1"_s)).size(), 1);

    // Another user sees none of it and cannot touch it; a guest is refused.
    QVERIFY(TestSupport::waitTask(bob.list()).items.isEmpty());
    // This id is the note alice still has, not the one removed above, so the error is about whose
    // note it is. The last line of the test checks that the attempt left it in place.
    QVERIFY(TestSupport::awaitTask(bob.remove(episode[1].id)).error);
    PodcastNoteApi guest(m_client.get());
    QVERIFY(TestSupport::awaitTask(guest.list()).error);
    QCOMPARE(TestSupport::waitTask(alice.listByEpisode(u"e1"_s)).size(), 1);
}

// alice saves a show and one of its episodes, and the lists, the show's own flag, bob and a guest
// are then checked against that. Show and episode are separate entries even though they share the
// show id, so removing one must leave the other.
void TestDemoBackend::favesArePerUser()
{
    m_auth->addUser("+8613911110001", "a", "alice");
    m_auth->addUser("+8613911110002", "b", "bob");
    const qint64 exp = QDateTime::currentSecsSinceEpoch() + 3600;
    FixedToken aliceToken(QString::fromStdString(m_auth->accessTokenFor("alice", exp)));
    FixedToken bobToken(QString::fromStdString(m_auth->accessTokenFor("bob", exp)));
    const auto client = [this](AccessTokenSource *tokens) {
        return std::make_unique<ApiClient>(
            QUrl(m_backend->baseUrl()), [] { return u"open"_s; }, [] { return HeaderList {}; }, tokens);
    };
    auto aliceClient = client(&aliceToken);
    auto bobClient = client(&bobToken);
    PodcastFaveApi alice(aliceClient.get());
    PodcastFaveApi bob(bobClient.get());
    // The flag `isFaved` on a show depends on who asks, so each user also needs a catalog API over
    // their own client.
    PodcastApi aliceCatalog(aliceClient.get());
    PodcastApi bobCatalog(bobClient.get());

    QVERIFY(TestSupport::waitTask(
        alice.addFave(u"demo-show"_s, FaveTargetType::Show, std::nullopt, std::nullopt)));
    EpisodeSnapshot snapshot;
    // No file of the demo folder has this title, so finding it in the list below proves that the
    // snapshot was kept. The show's title in the same item is expected from the demo content.
    snapshot.title = u"Episode one"_s;
    snapshot.audioUrl = u"http://example.invalid/a.mp3"_s;
    QVERIFY(TestSupport::waitTask(alice.addFave(u"demo-show"_s, FaveTargetType::Episode, u"g1"_s, snapshot)));
    // A second save of the same episode keeps one entry.
    QVERIFY(TestSupport::waitTask(alice.addFave(u"demo-show"_s, FaveTargetType::Episode, u"g1"_s, snapshot)));

    const QList<FaveItem> shows = TestSupport::waitTask(alice.listFaves(FaveTargetType::Show));
    QCOMPARE(shows.size(), 1);
    QCOMPARE(shows[0].showId, u"demo-show"_s);
    QCOMPARE(shows[0].title, u"Demo Show"_s);
    // The address comes from routes.json, where it has the placeholder host, so this also checks
    // the rewriting for saved shows.
    QVERIFY(shows[0].feedUrl.value_or(QString()).startsWith(m_backend->baseUrl()));
    const QList<FaveItem> episodes = TestSupport::waitTask(alice.listFaves(FaveTargetType::Episode));
    QCOMPARE(episodes.size(), 1);
    QCOMPARE(episodes[0].rssGuid, u"g1"_s);
    QCOMPARE(episodes[0].title, u"Episode one"_s);
    QCOMPARE(episodes[0].showTitle, std::optional<QString>(u"Demo Show"_s));
    QVERIFY(episodes[0].createdAt.has_value());
    QVERIFY(TestSupport::waitTask(aliceCatalog.getShow(u"demo-show"_s)).isFaved);

    // Another user sees none of it.
    QVERIFY(TestSupport::waitTask(bob.listFaves(FaveTargetType::Show)).isEmpty());
    QVERIFY(!TestSupport::waitTask(bobCatalog.getShow(u"demo-show"_s)).isFaved);

    // The task is expected to give false here, where addFave above gives true.
    QVERIFY(!TestSupport::waitTask(alice.removeFave(u"demo-show"_s, FaveTargetType::Show, std::nullopt)));
    QVERIFY(TestSupport::waitTask(alice.listFaves(FaveTargetType::Show)).isEmpty());
    QCOMPARE(TestSupport::waitTask(alice.listFaves(FaveTargetType::Episode)).size(), 1);

    // A guest has none and cannot add one.
    PodcastFaveApi guest(m_client.get());
    // Unlike the notes, which refuse a guest outright, the list of saved shows answers a guest
    // with an empty list; adding is what fails.
    QVERIFY(TestSupport::waitTask(guest.listFaves(FaveTargetType::Show)).isEmpty());
    QVERIFY(TestSupport::awaitTask(
        guest.addFave(u"demo-show"_s, FaveTargetType::Show, std::nullopt, std::nullopt))
                .error);
}

void TestDemoBackend::sliderPuzzle()
{
    const auto generate = [this] {
        const QJsonObject data = post(u"/api/v1/captcha/slider/generate"_s, parse(R"({"scene":"sms"})"))
                                     .value(u"data"_s)
                                     .toObject();
        return data;
    };
    // Gives the `data` object of the answer. Comparing `pass` with a JSON false also requires the
    // field to be there, because a missing one is undefined and not equal to false.
    const auto verify = [this](const QString &token, int x, int y) {
        return post(u"/api/v1/captcha/slider/verify"_s,
            QJsonObject { { u"token"_s, token }, { u"x"_s, x }, { u"y"_s, y }, { u"trail"_s, QJsonArray() } })
            .value(u"data"_s)
            .toObject();
    };
    const QJsonObject puzzle = generate();
    // Passes the key as the message, so a failure names the missing field.
    for (const char *key :
        { "token", "background", "slider", "start_x", "start_y", "width", "height", "slider_size" })
        QVERIFY2(puzzle.contains(QLatin1String(key)), key);
    // The picture travels as base64 inside the JSON; decoded, it has to be the bytes
    // writeDemoFolder put in captcha/bg0.png.
    QCOMPARE(QByteArray::fromBase64(puzzle.value(u"background"_s).toString().toLatin1()),
        QByteArray("background bytes"));
    QCOMPARE(puzzle.value(u"start_y"_s).toInt(), 40);

    // Far off: no ticket, and the puzzle is spent, so the right answer after it fails too.
    const QString token = puzzle.value(u"token"_s).toString();
    // x 20 is 130 away from the right 150, while y is exact, so the distance along x alone must
    // refuse it.
    QCOMPARE(verify(token, 20, 40).value(u"pass"_s), QJsonValue(false));
    QCOMPARE(verify(token, 150, 40).value(u"pass"_s), QJsonValue(false));

    const QJsonObject second = generate();
    QVERIFY(second.value(u"token"_s) != puzzle.value(u"token"_s));
    // Three off in x and one off in y: a hand on a slider is not exact, so a small error has to
    // pass.
    const QJsonObject passed = verify(second.value(u"token"_s).toString(), 153, 41);
    QCOMPARE(passed.value(u"pass"_s), QJsonValue(true));
    QVERIFY(passed.value(u"ticket"_s).toString().startsWith(u"demo-ticket-"_s));
    // The place is right, so the unknown token is the sole reason to refuse.
    QCOMPARE(verify(u"never issued"_s, 150, 40).value(u"pass"_s), QJsonValue(false));
}

void TestDemoBackend::programEndsWithItsParent()
{
    // A shell starts the program with --parent and is then killed outright: no trap runs, yet
    // the program must not outlive it.
    const QString portFile = m_dir.filePath(u"port"_s);
    const QString pidFile = m_dir.filePath(u"pid"_s);
    QProcess shell;
    // After the script, sh takes the program as $0, the folder as $1, the port file as $2 and the
    // pid file as $3. $$ is the shell's own pid, given as the parent to watch, and $! is the pid
    // of the program in the background. The wait keeps the shell alive until the test kills it.
    shell.start(u"sh"_s,
        { u"-c"_s,
            u"\"$0\" --dir \"$1\" --port-file \"$2\" --parent $$ >/dev/null & echo $! > \"$3\"; wait"_s,
            QStringLiteral(MERLOWAVE_DEMO_BACKEND), m_dir.path(), portFile, pidFile });
    QVERIFY(shell.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(portFile), 10000);
    QFile pidText(pidFile);
    QVERIFY(pidText.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidText.readAll().trimmed().toInt());
    // Text that is not a number turns into 0, which would point the /proc check below at nothing.
    QVERIFY(pid > 0);

    QFile port(portFile);
    QVERIFY(port.open(QIODevice::ReadOnly));
    // A client of its own, because this is the started program on its own port and not the backend
    // that init made.
    ApiClient client(
        QUrl(u"http://127.0.0.1:"_s + QString::fromLatin1(port.readAll().trimmed())),
        [] { return u"open"_s; }, [] { return HeaderList {}; }, &m_tokens);
    // Proves that the program was up and answering before the kill; without it, a program that had
    // ended by itself would pass the check below.
    const QJsonObject answer
        = TestSupport::waitTask(client.fetchData(ApiRequest::get(u"/api/v1/podcast/unknown-feature"_s)));
    QVERIFY(answer.isEmpty());

    ::kill(pid_t(shell.processId()), SIGKILL);
    // Also collects the dead shell, so its pid does not linger as a zombie of this test.
    QVERIFY(shell.waitForFinished());
    // Gone, or a zombie waiting for whoever adopted it.
    const auto running = [pid] {
        // No file under /proc for this pid means that the process is gone.
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // The line reads "pid (name) state ...", and the name may itself hold a bracket, so the
        // search is for the last one. In "12 (a) b) S 1" the last bracket is followed by a space
        // and then the state, S, two places on.
        const qsizetype close = text.lastIndexOf(')');
        return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
    };
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
}

// Makes a QCoreApplication: the tasks and QTRY checks need an event loop, but no display.
QTEST_GUILESS_MAIN(TestDemoBackend)
#include "tst_demo_backend.moc"
