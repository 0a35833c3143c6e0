/*
 * Tests the profile controller and the nickname editor without a window. A Rig supplies the
 * session side: a gateway that records writes and can refuse them or hold them open, with the auth
 * service and controller on top. A published session travels from the gateway through these to the
 * controller under test, and a successful write comes back the same way. Gallery uploads go to a
 * fake HTTP backend, started before each test and stopped after it. Refused input has to be seen
 * twice, as a false result and as no request made.
 */
#include "features/profile/nickname_editor_controller.h"
#include "features/profile/profile_controller.h"
#include "services/api/api_test_fixture.h"
#include "services/api/user_api.h"
#include "services/images/avatar_upload_helper.h"
#include "signed_in_auth.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// Writes what it is given into a new session, or refuses; can hold an avatar write open.
class ProfileGateway : public StaticAuthGateway {
public:
    bool refuse = false;
    bool hold = false;
    // The lists are filled before a refusal is thrown, so they count requests and not successes:
    // an empty list shows that the controller turned the input down by itself.
    QStringList nicknames;
    QStringList avatarUrls;

    QCoro::Task<AuthSessionPtr> updateNickname(QString nickname) override
    {
        nicknames << nickname;
        if (refuse)
            throw std::runtime_error("refused");
        auto s = std::make_shared<AuthSession>(*currentSession());
        s->nickname = nickname;
        publish(s);
        co_return s;
    }
    QCoro::Task<AuthSessionPtr> updateAvatarUrl(QString url) override
    {
        avatarUrls << url;
        // Waits in 5 ms steps on a timer, so the event loop keeps running and the test can clear
        // the flag meanwhile. The refusal is looked at afterwards, so it can still be set during
        // the hold.
        while (hold) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            co_await tick;
        }
        if (refuse)
            throw std::runtime_error("refused");
        auto s = std::make_shared<AuthSession>(*currentSession());
        s->avatarUrl = url;
        publish(s);
        co_return s;
    }
};

// The members build on one another by address, gateway, then service, then auth, so their order is
// also the order of construction and must stay. signIn() pads the avatar address with spaces to
// show that the controller trims it.
struct Rig {
    ProfileGateway gateway;
    AuthService service { &gateway };
    AuthController auth { &service };

    void signIn(std::optional<QString> nickname = std::nullopt, std::optional<QString> phone = std::nullopt)
    {
        auto s = std::make_shared<AuthSession>();
        s->accessToken = u"t"_s;
        s->userId = u"u1"_s;
        s->nickname = nickname;
        s->phone = phone;
        s->avatarUrl = u"  https://a/old.png "_s;
        gateway.publish(s);
        QTRY_VERIFY(auth.signedIn());
    }
};

QByteArray png(int side, Qt::GlobalColor colour = Qt::red)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

} // namespace

class TestProfileController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QVERIFY(m_api.start()); }
    void cleanup() { m_api.stop(); }
    void nicknameRule_data();
    void nicknameRule();
    void followsSession();
    void outsideNicknameOnOneLine();
    void editorDropsControls_data();
    void editorDropsControls();
    void maskedPhone_data();
    void maskedPhone();
    void updateNickname();
    void builtinCommit();
    void secondCommitWhileOneRunsIsRefused();
    void galleryCommitUploadsPreparedFile();
    void undecodableBytesAreNeverUploaded();
    void galleryUploadFailurePassesOnAndClearsBusy();

private:
    ApiTest::Fixture m_api;
};

// The limit is not a plain character count. The rows fit 30 units with a Chinese character
// counting as three, its length in UTF-8: 10 x 3 = 30 passes and 11 x 3 = 33 fails, while ASCII
// passes at 30 and fails at 31. Spaces around the name do not count.
void TestProfileController::nicknameRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << u""_s << u"profile.nicknameRequired"_s;
    QTest::newRow("spaces only") << u"   "_s << u"profile.nicknameRequired"_s;
    QTest::newRow("15 ascii") << u"abcdefghijklmno"_s << QString();
    QTest::newRow("30 ascii") << QString(30, u'a') << QString();
    QTest::newRow("31 ascii") << QString(31, u'a') << u"profile.nicknameMaxLength"_s;
    QTest::newRow("10 chinese") << QString(10, QChar(0x4E2D)) << QString();
    QTest::newRow("11 chinese") << QString(11, QChar(0x4E2D)) << u"profile.nicknameMaxLength"_s;
    QTest::newRow("trimmed before counting") << (u"  "_s + QString(30, u'a') + u"  "_s) << QString();
}

void TestProfileController::nicknameRule()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    Rig rig;
    ProfileController c(&rig.auth, nullptr, [](const QString &k) -> QString { return u"T:"_s + k; });
    QCOMPARE(c.validateNickname(text), error.isEmpty() ? QString() : u"T:"_s + error);
}

// The controller is built before anyone signs in, so it has to pick up the session, and later its
// loss, from the auth controller's changes. Nothing here asks it to refresh.
void TestProfileController::followsSession()
{
    Rig rig;
    ProfileController c(&rig.auth, nullptr, [](const QString &k) -> QString { return u"T:"_s + k; });
    QVERIFY(c.nickname().isEmpty());
    QCOMPARE(c.displayName(), u"T:profile.defaultNickname"_s);
    rig.signIn(u"  Ann "_s);
    QCOMPARE(c.nickname(), u"Ann"_s);
    QCOMPARE(c.avatarUrl(), u"https://a/old.png"_s);
    QCOMPARE(c.displayName(), u"Ann"_s);
    rig.gateway.publish(nullptr);
    QTRY_VERIFY(c.nickname().isEmpty());
    QVERIFY(c.avatarUrl().isEmpty());
    QVERIFY(!c.signedIn());
}

void TestProfileController::outsideNicknameOnOneLine()
{
    Rig rig;
    ProfileController c(&rig.auth, nullptr, [](const QString &k) -> QString { return u"T:"_s + k; });
    // Each repeated piece has five characters, an override, two letters and a line end, so the
    // name is 1.5 million characters long. What remains is letters alone, cut to 128 x 2 = 256
    // characters.
    rig.signIn(u"\u202E\u05D0b\r\n"_s.repeated(300000));
    QCOMPARE(c.nickname(), u"\u05D0b"_s.repeated(128));
    QCOMPARE(c.displayName(), c.nickname());
    // What the sheet starts from is that line too.
    NicknameEditorController editor(&c, [] {});
    QCOMPARE(editor.text(), c.nickname());
}

void TestProfileController::editorDropsControls_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("told"); // the field hears back even when the kept text is the old one
    QTest::newRow("plain") << u"Bo"_s << u"Bo"_s << false;
    QTest::newRow("pasted lines") << u"B\no\r\n"_s << u"Bo"_s << true;
    QTest::newRow("an override") << u"\u202EBo"_s << u"Bo"_s << true;
    QTest::newRow("an isolate and a mark") << u"B\u2067o\u200F"_s << u"Bo"_s << true;
    QTest::newRow("a face stays") << u"B\U0001F600"_s << u"B\U0001F600"_s << true;
    // 17 letters and a control character go in; the control is dropped and the text is cut to 15
    // letters, a shorter limit than the 30 that validateNickname() allows for ASCII.
    QTest::newRow("over the limit") << u"abcdefghijklmnopq\u0007"_s << u"abcdefghijklmno"_s << true;
}

void TestProfileController::editorDropsControls()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(bool, told);
    Rig rig;
    rig.signIn(u"Bo"_s);
    ProfileController c(&rig.auth, nullptr, [](const QString &k) -> QString { return u"T:"_s + k; });
    NicknameEditorController editor(&c, [] {});
    QCOMPARE(editor.text(), u"Bo"_s);
    QSignalSpy changed(&editor, &NicknameEditorController::textChanged);
    editor.setText(typed);
    QCOMPARE(editor.text(), kept);
    // A signal is due when the kept text is new, and also when it is the old one but something was
    // dropped. Pasting B, o and line breaks gives Bo again, yet the field still shows the pasted
    // text and needs the signal to correct itself.
    QCOMPARE(changed.size() > 0, told || kept != u"Bo"_s);
}

void TestProfileController::maskedPhone_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("code");
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("japan") << u"+819012345678"_s << u"+81"_s;
    QTest::newRow("china") << u"+8613812345678"_s << u"+86"_s;
    // A number that is neither Japanese nor Chinese falls back to +86 as well.
    QTest::newRow("other") << u"+15551234567"_s << u"+86"_s;
}

void TestProfileController::maskedPhone()
{
    QFETCH(QString, phone);
    QFETCH(QString, code);
    Rig rig;
    rig.signIn(std::nullopt, phone.isEmpty() ? std::nullopt : std::optional(phone));
    ProfileController c(&rig.auth, nullptr);
    // The expected mask comes from the auth controller, so this checks which country code is
    // chosen and passed on, not what the mask looks like.
    QCOMPARE(c.maskedPhone(), phone.isEmpty() ? QString() : rig.auth.maskPhoneNumber(phone, code));
    if (!phone.isEmpty())
        QCOMPARE(ProfileController::countryCodeFor(phone), code);
}

void TestProfileController::updateNickname()
{
    Rig rig;
    rig.signIn();
    ProfileController c(&rig.auth, nullptr);
    QVERIFY(!TestSupport::waitTask(c.updateNickname(u"   "_s)));
    QVERIFY(!TestSupport::waitTask(c.updateNickname(QString(11, QChar(0x4E2D)))));
    QVERIFY(rig.gateway.nicknames.isEmpty()); // refused before any request
    QVERIFY(TestSupport::waitTask(c.updateNickname(u"  Bo  "_s)));
    QCOMPARE(rig.gateway.nicknames, QStringList { u"Bo"_s });
    QCOMPARE(c.nickname(), u"Bo"_s);
    rig.gateway.refuse = true;
    // The gateway throws here; the controller has to turn that into false and keep the old name.
    QVERIFY(!TestSupport::waitTask(c.updateNickname(u"Cy"_s)));
    QCOMPARE(c.nickname(), u"Bo"_s);
}

void TestProfileController::builtinCommit()
{
    Rig rig;
    ProfileController c(&rig.auth, nullptr);
    QVERIFY(!TestSupport::waitTask(c.commitBuiltinAvatar(u"https://x/a.png"_s))); // signed out
    rig.signIn();
    QVERIFY(!TestSupport::waitTask(c.commitBuiltinAvatar(u"  "_s)));
    // The spy is set up after the two refused calls, so the count of 2 is one successful commit
    // switching busy on and off again.
    QSignalSpy busy(&c, &ProfileController::busyChanged);
    QVERIFY(TestSupport::waitTask(c.commitBuiltinAvatar(u" https://x/a.png "_s)));
    QCOMPARE(c.avatarUrl(), u"https://x/a.png"_s);
    QCOMPARE(busy.size(), 2);
    QVERIFY(!c.busy());
    rig.gateway.refuse = true;
    QVERIFY(!TestSupport::waitTask(c.commitBuiltinAvatar(u"https://x/b.png"_s)));
    QCOMPARE(c.avatarUrl(), u"https://x/a.png"_s);
    QVERIFY(!c.busy());
}

void TestProfileController::secondCommitWhileOneRunsIsRefused()
{
    Rig rig;
    rig.signIn();
    ProfileController c(&rig.auth, nullptr);
    rig.gateway.hold = true;
    // The task runs until the gateway's first wait, so busy is already set when startTask()
    // returns. Both kinds of commit must then be refused at once. The controller has no UserApi
    // here, so the gallery one has to stop before it would upload.
    auto first = TestSupport::startTask(c.commitBuiltinAvatar(u"https://x/a.png"_s));
    QVERIFY(c.busy());
    QVERIFY(!TestSupport::waitTask(c.commitBuiltinAvatar(u"https://x/b.png"_s)));
    QVERIFY(!TestSupport::waitTask(c.commitGalleryAvatar(png(20))));
    rig.gateway.hold = false;
    QTRY_VERIFY(first->done);
    QVERIFY(*first->value);
    QCOMPARE(rig.gateway.avatarUrls, QStringList { u"https://x/a.png"_s });
}

void TestProfileController::galleryCommitUploadsPreparedFile()
{
    // The answer has spaces to be trimmed and already carries a query, so the time must be joined
    // with & and not with a second question mark.
    m_api.backend->on("POST", "/api/v1/user/avatar",
        Reply::envelope(ApiTest::object(R"({"avatar_url":" https://c/u1.png?v=1 "})")));
    UserApi api(m_api.client.get());
    Rig rig;
    rig.signIn();
    ProfileController c(&rig.auth, &api);
    // The clock moves on by one at each reading, and a commit reads it once: the first address
    // ends in t=1000, the second in t=1001.
    qint64 now = 1000;
    c.setClock([&now] { return now++; });
    QVERIFY(TestSupport::waitTask(c.commitGalleryAvatar(png(1656))));
    QCOMPARE(c.avatarUrl(), u"https://c/u1.png?v=1&t=1000"_s);
    const auto req = m_api.last();
    QCOMPARE(req.parts.size(), size_t(1));
    QCOMPARE(ApiTest::q(req.parts[0].name), u"avatar"_s);
    QCOMPARE(ApiTest::q(req.parts[0].filename), u"avatar.png"_s);
    QCOMPARE(ApiTest::q(req.parts[0].contentType), u"image/png"_s);
    const QImage sent = QImage::fromData(QByteArray::fromStdString(req.parts[0].content), "PNG");
    QCOMPARE(sent.size(), QSize(200, 200));
    // The same path twice still stores two different URLs.
    QVERIFY(TestSupport::waitTask(c.commitGalleryAvatar(png(300))));
    QCOMPARE(c.avatarUrl(), u"https://c/u1.png?v=1&t=1001"_s);
    QCOMPARE(rig.gateway.avatarUrls.size(), 2);
}

void TestProfileController::undecodableBytesAreNeverUploaded()
{
    UserApi api(m_api.client.get());
    Rig rig;
    rig.signIn();
    ProfileController c(&rig.auth, &api);
    QVERIFY(!TestSupport::waitTask(c.commitGalleryAvatar("not a picture at all")));
    QVERIFY(!TestSupport::waitTask(c.commitGalleryAvatar({})));
    // Bytes that are no picture must be turned down before the network is used, not by the server.
    QCOMPARE(m_api.backend->requestCount(), size_t(0));
    QVERIFY(!c.busy());
    QCOMPARE(c.avatarUrl(), u"https://a/old.png"_s);
}

void TestProfileController::galleryUploadFailurePassesOnAndClearsBusy()
{
    m_api.backend->onSequence(
        "POST", "/api/v1/user/avatar", { Reply::error(500, 1, u"down"_s), Reply::envelope(QJsonObject()) });
    UserApi api(m_api.client.get());
    Rig rig;
    rig.signIn();
    ProfileController c(&rig.auth, &api);
    // Unlike a refusal by the gateway, which becomes false, an upload that fails is passed on as
    // an exception. awaitTask() catches it for the test, and busy has to be cleared on that path
    // too.
    const auto failed = TestSupport::awaitTask(c.commitGalleryAvatar(png(50)));
    QVERIFY(failed.done);
    QVERIFY(failed.error);
    QVERIFY(!c.busy());
    // No URL in the answer: false, nothing written.
    QVERIFY(!TestSupport::waitTask(c.commitGalleryAvatar(png(50))));
    QVERIFY(rig.gateway.avatarUrls.isEmpty());
    QVERIFY(!c.busy());
}

QTEST_MAIN(TestProfileController)
#include "tst_profile_controller.moc"
