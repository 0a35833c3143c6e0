/*
 * Checks the parts of the auth client that turn wire data into values and back, with no server and
 * no event loop. Error replies go through GotrueFetch::throwForStatus, and a table fixes which
 * kind, message and code come out. Sessions and users are read from JSON, and a session must
 * survive being written and read again. The remaining tests pin the PKCE pair, the waits between
 * refresh attempts, and the form and version encodings. The tests share no state, so they can run
 * in any order.
 */
#include "auth_client/auth_exception.h"
#include "auth_client/auth_records.h"
#include "auth_client/gotrue_client.h"
#include "auth_client/gotrue_fetch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class TestAuthWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorRule_data();
    void errorRule();
    void sessionJsonAndExpiry();
    void userReading();
    void pkce();
    void retrySchedule();
    void encodings();
};

// An empty statusCode or code column stands for an optional without a value, because errorRule()
// flattens both with value_or before comparing. The kind travels as an int for the same reason of
// plain comparison.
void TestAuthWire::errorRule_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("statusCode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("reasons");
    using K = AuthException::Kind;
    // The body carries both code and error_code with different values, so the code that comes out
    // shows which key was read.
    const QByteArray weak
        = R"({"code":"weak_password","error_code":"ec","msg":"Too weak","weak_password":{"reasons":["length"]}})";
    QTest::newRow("weak by code, new version")
        << 400 << weak << QByteArray("2024-01-01") << int(K::WeakPassword) << "Too weak"
        << "400"
        << "weak_password" << QStringList { "length" };
    // One day earlier than the row above, the same body is read by error_code. That gives "ec",
    // and the reasons beside it no longer make the error a weak password.
    QTest::newRow("old version reads error_code")
        << 400 << weak << QByteArray("2023-12-31") << int(K::Api) << "Too weak"
        << "400"
        << "ec" << QStringList {};
    // With no code under either key, a list of reasons is enough: the error becomes WeakPassword
    // and its code is filled in as weak_password.
    QTest::newRow("no header, no error_code, reasons")
        << 400 << QByteArray(R"({"msg":"Too weak","weak_password":{"reasons":["length"]}})") << QByteArray()
        << int(K::WeakPassword) << "Too weak"
        << "400"
        << "weak_password" << QStringList { "length" };
    // One entry that is not text spoils the whole list. The error stays a plain Api error, and the
    // good entry "a" is not reported either.
    QTest::newRow("reasons not all text")
        << 400 << QByteArray(R"({"msg":"Too weak","weak_password":{"reasons":["a",1]}})") << QByteArray()
        << int(K::Api) << "Too weak"
        << "400" << QString() << QStringList {};
    // The leading v keeps the header from being read as a version, so the reply is treated like
    // one without the header and error_code wins over code.
    QTest::newRow("header not a date") << 400 << QByteArray(R"({"code":"x","error_code":"y","message":"m"})")
                                       << QByteArray("v2024-01-01") << int(K::Api) << "m"
                                       << "400"
                                       << "y" << QStringList {};
    // An empty body has no message to show, so one is made from the status. The status code is
    // kept here, whereas the next row, a body that is not JSON, loses it.
    QTest::newRow("429 empty") << 429 << QByteArray() << QByteArray() << int(K::Unknown)
                               << "Received an empty response with status code 429"
                               << "429" << QString() << QStringList {};
    QTest::newRow("400 not json") << 400 << QByteArray("<html>") << QByteArray() << int(K::Unknown)
                                  << "Failed to decode error response" << QString() << QString()
                                  << QStringList {};
    // A 503 is told apart by its status: the body is not JSON, yet its text becomes the message
    // and the kind tells callers that a retry may help.
    QTest::newRow("503") << 503 << QByteArray("down") << QByteArray() << int(K::RetryableFetch) << "down"
                         << "503" << QString() << QStringList {};
    QTest::newRow("message order") << 422 << QByteArray(R"({"error":"e","error_description":"d"})")
                                   << QByteArray() << int(K::Api) << "d"
                                   << "422" << QString() << QStringList {};
    // When none of the known message keys is present, the whole body text serves as the message,
    // so the reader still sees what came back.
    QTest::newRow("no message key") << 400 << QByteArray(R"({"x":1})") << QByteArray() << int(K::Api)
                                    << R"({"x":1})"
                                    << "400" << QString() << QStringList {};
}

void TestAuthWire::errorRule()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, version);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QString, statusCode);
    QFETCH(QString, code);
    QFETCH(QStringList, reasons);
    try {
        // The call must throw, so reaching the next line is itself the failure. An exception of
        // another type is not caught here and fails the test as well.
        GotrueFetch::throwForStatus(status, body, "application/json", version);
        QFAIL("no exception");
    } catch (const AuthException &e) {
        QCOMPARE(int(e.kind()), kind);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.statusCode().value_or(QString()), statusCode);
        QCOMPARE(e.code().value_or(QString()), code);
        QCOMPARE(e.reasons(), reasons);
    }
}

// Builds a token of three dot-separated parts in unpadded base64url, as JWTs are written. The
// signature is just the letter s, which is enough because the expiry is read from the middle part
// without checking it.
static QString jwt(const QByteArray &payload)
{
    const auto enc = [](const QByteArray &b) {
        return QString::fromLatin1(
            b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return enc(R"({"alg":"none"})") + u'.' + enc(payload) + u".s";
}

void TestAuthWire::sessionJsonAndExpiry()
{
    // Only a JSON number counts as an expiry: the same digits in quotes give nothing, and neither
    // does a payload that is an array. The token must also have exactly three parts, so two or
    // four are refused. Nothing here throws, since an unreadable token is simply one without a
    // known expiry.
    QCOMPARE(jwtExpiry(jwt(R"({"exp":1700000100})")), std::optional<qint64>(1700000100));
    QCOMPARE(jwtExpiry(jwt(R"({"exp":"1700000100"})")), std::nullopt);
    QCOMPARE(jwtExpiry(jwt(R"([1])")), std::nullopt);
    QCOMPARE(jwtExpiry(QStringLiteral("a.b")), std::nullopt);
    QCOMPARE(jwtExpiry(QStringLiteral("a.b.c.d")), std::nullopt);
    QCOMPARE(jwtExpiry(QStringLiteral("a.bbbbb.c")), std::nullopt); // length 1 past a multiple of 4

    const QJsonObject answer { { "access_token", jwt(R"({"exp":1700000100})") }, { "token_type", "bearer" },
        { "expires_in", 3600 }, { "expires_at", 1 }, // ignored: the token decides
        { "refresh_token", "rt" }, { "user", QJsonObject { { "id", "u1" }, { "phone", "8613800000000" } } } };
    const auto s = Session::fromJson(answer);
    QVERIFY(s);
    QCOMPARE(s->expiresAt, std::optional<qint64>(1700000100));
    const QByteArray text = s->toJsonText();
    // The text has its own key order. QJsonObject would sort the keys and put expires_at before
    // expires_in, so these checks fail if the writer is replaced by a plain QJsonDocument dump.
    QVERIFY(text.startsWith(R"({"access_token":)"));
    QVERIFY(text.indexOf("\"expires_in\"") < text.indexOf("\"expires_at\""));
    QVERIFY(text.indexOf("\"provider_refresh_token\"") < text.indexOf("\"user\""));
    const auto back = Session::fromJsonText(text);
    QVERIFY(back);
    QCOMPARE(*back, *s);

    QJsonObject opaque = answer;
    // A token that is no JWT still makes a session, only without an expiry. The text then holds an
    // explicit null for expires_at and does not fall back on the answer's own expires_at of 1.
    opaque.insert("access_token", "opaque");
    const auto o = Session::fromJson(opaque);
    QVERIFY(o && !o->expiresAt);
    QVERIFY(o->toJsonText().contains("\"expires_at\":null"));
    // Two kinds of bad input are kept apart. Without an access token there is no session and the
    // result is empty, but a token with a user that has no id is broken data and throws.
    QVERIFY(!Session::fromJson(QJsonObject { { "token_type", "bearer" } }));
    QJsonObject noUser = answer;
    noUser.insert("user", QJsonObject { { "aud", "x" } });
    QVERIFY_THROWS_EXCEPTION(AuthDecodeError, Session::fromJson(noUser));
}

void TestAuthWire::userReading()
{
    QVERIFY(!User::fromJson(QJsonObject { { "id", QJsonValue::Null } }));
    const QJsonObject factor { { "id", "f" }, { "factor_type", "sms" }, { "status", "verified" },
        { "created_at", "2026-01-01T00:00:00Z" }, { "updated_at", "2026-01-01T00:00:00Z" } };
    // A factor that cannot be decoded, here one of type sms, fails the whole user and is not
    // dropped from the list.
    QVERIFY_THROWS_EXCEPTION(
        AuthDecodeError, User::fromJson(QJsonObject { { "id", "u" }, { "factors", QJsonArray { factor } } }));
    const auto u = User::fromJson(QJsonObject { { "id", "u" },
        { "identities",
            QJsonArray { QJsonObject { { "id", "i" }, { "user_id", "u" }, { "provider", "apple" },
                { "apple_client_id", "cid" } } } } });
    QVERIFY(u);
    // A missing aud or identity_id reads as an empty string and does not reject the user, while
    // apple_client_id is optional and keeps its value when sent.
    QCOMPARE(u->aud, QString());
    QCOMPARE(u->identities->first().identityId, QString());
    QCOMPARE(u->identities->first().appleClientId, std::optional<QString>(QStringLiteral("cid")));
    QCOMPARE(snakeCase(QStringLiteral("phoneChange")), QStringLiteral("phone_change"));
    QCOMPARE(snakeCase(QStringLiteral("sms")), QStringLiteral("sms"));
}

void TestAuthWire::pkce()
{
    const PkcePair p = PkcePair::generate();
    // RFC 7636 allows a verifier of 43 to 128 characters, and the equals sign is not among those
    // permitted. The challenge is a SHA-256 hash: 32 bytes are 256 bits, and at 6 bits a character
    // that takes 43 without padding.
    QCOMPARE(p.verifier.size(), 75);
    QCOMPARE(p.challenge.size(), 43);
    QVERIFY(!p.verifier.contains(u'='));
    // RFC 7636, appendix B.
    QCOMPARE(PkcePair::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

void TestAuthWire::retrySchedule()
{
    // Failures that return at once: attempts at 0, 0.4, 1.2, 2.8, 6.0 s and no sixth.
    qint64 t = 0;
    QList<qint64> starts { 0 };
    // Here n is the number of attempts already made and t the milliseconds since the first. The
    // waits double: 400, 800, 1600, 3200. After the fifth attempt at 6000 mayRetry says no, which
    // ends the loop.
    for (int n = 1; RefreshRetry::mayRetry(n, t); ++n) {
        t += RefreshRetry::delayAfterAttempt(n);
        starts << t;
    }
    QCOMPARE(starts, (QList<qint64> { 0, 400, 1200, 2800, 6000 }));
    // The wait stops growing at 10 s. Plain doubling from 400 ms would reach 400 times 2 to the
    // 39th by attempt 40.
    QCOMPARE(RefreshRetry::delayAfterAttempt(40), 10000);
}

void TestAuthWire::encodings()
{
    // Form encoding turns the space into a plus and the slash into %2F. The é becomes its two
    // UTF-8 bytes, and the tilde stays as it is.
    QCOMPARE(formEncode(QStringLiteral("a b/é~")), QStringLiteral("a+b%2F%C3%A9~"));
    QVERIFY(GotrueFetch::parseApiVersion("2024-01-01"));
    // The 30th of February is refused, and so is 1999-01-01, although that is a real date. A
    // refused version is what makes the error reader fall back on error_code.
    QVERIFY(GotrueFetch::parseApiVersion("2024-02-30T00") == std::nullopt);
    QVERIFY(!GotrueFetch::parseApiVersion("1999-01-01"));
}

QTEST_GUILESS_MAIN(TestAuthWire)
#include "tst_auth_wire.moc"
