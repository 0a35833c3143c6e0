/*
 * Checks the account calls of UserApi against a fake backend: status, reactivation, deletion and
 * avatar upload, along with the key under which a pending deletion is stored. Answers are scripted
 * per method and path before the call, and the recorded request is read after the task has ended.
 * Much of it is about telling success from refusal, since a refusing code can come in a 200 answer
 * or in a failed one. The fixture is started and stopped around each test, so request counts begin
 * at zero.
 */
#include "api_test_fixture.h"
#include "services/api/user_api.h"

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

class TestUserApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void accountStatus_data();
    void accountStatus();
    void reactivate();
    void deletionSendsOnlyGivenToken();
    void refusedDeletionIsAFailure_data();
    void refusedDeletionIsAFailure();
    void deletionInProgressComesAsHttpFailure();
    void avatarUpload();
    void avatarRejectsBadContentType();
    void storageKeyEncodesBaseAddress();

private:
    ApiTest::Fixture m_f;
};

void TestUserApi::init()
{
    QVERIFY(m_f.start());
}

void TestUserApi::cleanup()
{
    m_f.stop();
}

// The body column holds raw JSON text, because the rows include a body that is not an object. The
// large time is 2^53 + 1 and would come back one lower if it passed through a double.
void TestUserApi::accountStatus_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("inProgress");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<qint64>("reactivated");
    QTest::newRow("full")
        << R"({"code":0,"data":{"deletion_in_progress":true,"is_deleted":true,"reactivated_at_ms":9007199254740993}})"
        << true << true << qint64(9007199254740993LL);
    QTest::newRow("no data") << R"({"code":0})" << false << false << qint64(0);
    // Values of the wrong type are not converted: the text "true", the number 1 and the text "5"
    // leave the fields at false, false and 0.
    QTest::newRow("odd values")
        << R"({"data":{"deletion_in_progress":"true","is_deleted":1,"reactivated_at_ms":"5"}})" << false
        << false << qint64(0);
    // A list as the whole body gives the default status and no failure. The avatar upload treats
    // the same body as an error.
    QTest::newRow("not an object") << "[1]" << false << false << qint64(0);
}

void TestUserApi::accountStatus()
{
    QFETCH(QString, body);
    QFETCH(bool, inProgress);
    QFETCH(bool, deleted);
    QFETCH(qint64, reactivated);
    m_f.backend->on("GET", "/api/v1/user/status", Reply::text(body.toStdString(), 200, "application/json"));
    UserApi api(m_f.client.get());
    const auto status = TestSupport::waitTask(api.fetchAccountStatus());
    QCOMPARE(status.deletionInProgress, inProgress);
    QCOMPARE(status.isDeleted, deleted);
    QCOMPARE(status.reactivatedAtMs, reactivated);
    QCOMPARE(m_f.last().qheader("Authorization"), u"Bearer tok"_s);
}

void TestUserApi::reactivate()
{
    // Both answers have HTTP status 200; the second differs by its code 1002, and that alone makes
    // the call fail.
    m_f.backend->onSequence("POST", "/api/v1/user/reactivate",
        { Reply::envelope(QJsonObject()), Reply::envelope(QJsonObject(), 1002, u"no"_s) });
    UserApi api(m_f.client.get());
    QVERIFY(!ApiTest::errorOf(api.reactivateAccount()));
    API_CHECK_REQUEST(m_f.last(), "POST", "/api/v1/user/reactivate", "", "");
    const auto refused = ApiTest::errorOf(api.reactivateAccount());
    QVERIFY(refused);
    QCOMPARE(refused->code(), 1002);
}

void TestUserApi::deletionSendsOnlyGivenToken()
{
    m_f.backend->on("DELETE", "/api/v1/user/account",
        Reply::envelope(ApiTest::object(
            R"({"apple_manual_revoke_required":true,"google_manual_revoke_required":"true"})")));
    UserApi api(m_f.client.get());
    const auto result = TestSupport::waitTask(api.softDeleteAccount(std::nullopt, u"del-1"_s));
    // The second flag is the text "true" and not a boolean, so it does not count and one provider
    // is left.
    QCOMPARE(result.providers(), QStringList({ u"Apple"_s }));
    auto req = m_f.last();
    API_CHECK_REQUEST(req, "DELETE", "/api/v1/user/account", "", "");
    // The fixture's client does have a token, as the status test shows with "Bearer tok". With
    // nullopt it must not be added on its own; the deletion token goes in its own header.
    QVERIFY(!req.hasHeader("Authorization"));
    QCOMPARE(req.qheader("X-Account-Deletion-Token"), u"del-1"_s);

    TestSupport::waitTask(api.softDeleteAccount(u"owner"_s, u"del-2"_s));
    req = m_f.last();
    QCOMPARE(req.qheader("Authorization"), u"Bearer owner"_s);

    // Replaces the answer set above for the same path. Without "data" the deletion still succeeds,
    // with no provider to name.
    m_f.backend->on("DELETE", "/api/v1/user/account", Reply::json(QJsonObject { { u"code"_s, 0 } }));
    QVERIFY(TestSupport::waitTask(api.softDeleteAccount(std::nullopt, u"d"_s)).providers().isEmpty());
}

void TestUserApi::refusedDeletionIsAFailure_data()
{
    // Code 1003 is tested here inside a 200 answer, and further down as the body of a 403.
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << 4003;
    QTest::newRow("in progress") << 1003;
}

// A 2xx answer with a refusing code must not count as a deletion: the caller would wipe the
// local data and restart.
void TestUserApi::refusedDeletionIsAFailure()
{
    QFETCH(int, code);
    m_f.backend->on("DELETE", "/api/v1/user/account", Reply::envelope(QJsonObject(), code, u"refused"_s));
    UserApi api(m_f.client.get());
    const auto error = ApiTest::errorOf(api.softDeleteAccount(std::nullopt, u"d"_s));
    QVERIFY(error);
    QCOMPARE(error->code(), code);
    QCOMPARE(error->statusCode(), 200);
}

// When the server answers the status request with a 403, the caller gets an HttpFailure with the
// HTTP status and the parsed body, and has to take the code from that body itself.
void TestUserApi::deletionInProgressComesAsHttpFailure()
{
    m_f.backend->on("GET", "/api/v1/user/status", Reply::error(403, 1003, u"deleting"_s));
    UserApi api(m_f.client.get());
    // Both start empty, so the comparisons at the end also fail when nothing is thrown.
    std::optional<int> status;
    std::optional<qint64> code;
    try {
        TestSupport::waitTask(api.fetchAccountStatus());
    } catch (const HttpFailure &f) {
        status = f.status;
        code = f.json.toObject().value(u"code"_s).toInteger();
    }
    QCOMPARE(status, 403);
    QCOMPARE(code, 1003);
}

void TestUserApi::avatarUpload()
{
    // One answer for each of the three uploads below: an address, an envelope without one, which
    // gives an empty string, and a list in place of the envelope, which is a failure.
    m_f.backend->onSequence("POST", "/api/v1/user/avatar",
        { Reply::envelope(ApiTest::object(R"({"avatar_url":"https://c/a.png"})")),
            Reply::envelope(QJsonObject()), Reply::text("[1]", 200, "application/json") });
    UserApi api(m_f.client.get());
    QCOMPARE(TestSupport::waitTask(api.uploadAvatar("PNGDATA", u"image/png"_s, u"me.png"_s)),
        u"https://c/a.png"_s);
    const auto req = m_f.last();
    QCOMPARE(req.parts.size(), size_t(1));
    QCOMPARE(ApiTest::q(req.parts[0].name), u"avatar"_s);
    QCOMPARE(ApiTest::q(req.parts[0].filename), u"me.png"_s);
    QCOMPARE(ApiTest::q(req.parts[0].contentType), u"image/png"_s);
    QCOMPARE(ApiTest::q(req.parts[0].content), u"PNGDATA"_s);
    QCOMPARE(TestSupport::waitTask(api.uploadAvatar("x", u"image/jpeg"_s, u"a.jpg"_s)), QString());
    QVERIFY(ApiTest::errorOf(api.uploadAvatar("x", u"image/jpeg"_s, u"a.jpg"_s)));
}

// The type is checked before anything is sent, which the request count of 0 proves. The second
// value holds a line break, which would put an extra header line into the multipart body.
void TestUserApi::avatarRejectsBadContentType()
{
    UserApi api(m_f.client.get());
    QVERIFY(ApiTest::errorOf(api.uploadAvatar("x", u"not a type"_s, u"a"_s)));
    QVERIFY(ApiTest::errorOf(api.uploadAvatar("x", u"image/png\r\nX: y"_s, u"a"_s)));
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
}

void TestUserApi::storageKeyEncodesBaseAddress()
{
    // Colons and slashes are encoded, so the address becomes one piece of the key. Scheme, host,
    // port and path all stay in it, which keeps the pending deletions of different servers apart.
    QCOMPARE(UserApi::deletionStorageKeyFor(QUrl(u"https://api.example.test:8443/v1"_s)),
        u"accountDeletion.pending.v1.https%3A%2F%2Fapi.example.test%3A8443%2Fv1"_s);
    UserApi api(m_f.client.get());
    // The compared text stops at the encoded colon before the port, so the test does not depend on
    // which port the backend listens on.
    QVERIFY(api.deletionStorageKey().startsWith(u"accountDeletion.pending.v1.http%3A%2F%2F127.0.0.1%3A"_s));
}

QTEST_GUILESS_MAIN(TestUserApi)
#include "tst_user_api.moc"
