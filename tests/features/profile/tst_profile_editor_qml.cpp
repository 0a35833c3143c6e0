// MERLOWAVE_TEST_NEEDS_X11
// The profile editor under real input: the rows follow the session, the nickname sheet refuses
// an invalid name in its field and saves a valid one, signing out empties the page.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/profile/profile_controller.h"
#include "features/profile/profile_screens.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"
#include "signed_in_auth.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

using namespace Qt::StringLiterals;

static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    ProfileEditorPage { anchors.fill: parent }
}
)";

namespace {
// Plays the server's part in a nickname change: the new name reaches the page through publish(),
// the same route signIn() uses, so a save is tested together with the session update it causes.
class NicknameGateway : public StaticAuthGateway {
public:
    QCoro::Task<AuthSessionPtr> updateNickname(QString nickname) override
    {
        // Works on a copy, so a holder of the previous session pointer keeps the old values. A
        // session must have been published first, because currentSession() is dereferenced.
        auto s = std::make_shared<AuthSession>(*currentSession());
        s->nickname = nickname;
        publish(s);
        co_return s;
    }
};
} // namespace

class TestProfileEditorQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed from last to first, so the window goes before the engine, and each
    // controller before the service or gateway it was given. Keep that order when adding one.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<LocalizationController> m_locale;
    NicknameGateway m_gateway;
    std::unique_ptr<AuthService> m_service;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<ProfileController> m_profile;
    std::unique_ptr<ProfileScreens> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    // Null stands for "not shown", which the tests use to check that a row is absent.
    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    // A missing item gives a null string, which compares equal to an empty one, so check that the
    // item is shown before expecting empty text.
    QString textOf(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Clicks the window at the item's centre, so whatever lies on top there gets the event. On
    // null, QVERIFY records the failure and leaves only this helper, not the calling test.
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, p);
    }
    // Typed key by key, as a keyboard (or input method) delivers text.
    void typeText(const QString &text)
    {
        for (QChar ch : text) {
            // The character travels only in the event's text, so no key mapping is needed. The
            // window passes key events to its focus item, so the field must have the focus before
            // typing starts.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(m_window.get(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(m_window.get(), &release);
        }
    }
    void signIn(std::optional<QString> nickname, std::optional<QString> phone)
    {
        auto s = std::make_shared<AuthSession>();
        s->accessToken = u"t"_s;
        s->userId = u"u1"_s;
        s->nickname = nickname;
        s->phone = phone;
        m_gateway.publish(s);
        // Passes at once when a user was already signed in, so a second signIn() within a test has
        // to wait for the new values itself.
        QTRY_VERIFY(m_auth->signedIn());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        auto &locator = ServiceLocator::instance();
        auto *l10n = locator.find<LocalizationService>();
        m_locale = std::make_unique<LocalizationController>(l10n, [] { return QString(); });
        // The texts expected by the tests are the English ones.
        m_locale->setLocale(u"en_US"_s);
        locator.put<LocalizationController>(m_locale.get());
        m_service = std::make_unique<AuthService>(&m_gateway);
        m_auth = std::make_unique<AuthController>(m_service.get());
        locator.put<AuthController>(m_auth.get());
        m_profile = std::make_unique<ProfileController>(
            m_auth.get(), nullptr, [l10n](const QString &k) { return l10n->tr(k, {}); });
        locator.put<ProfileController>(m_profile.get());
        m_screens = std::make_unique<ProfileScreens>(
            ProfileScreens::Inputs { m_profile.get(), nullptr, nullptr, {}, Gates::translator() });
        ProfileScreens::install(m_screens.get());
    }
    void init()
    {
        // The gateway lives as long as the test object, so this replaces whatever session the
        // previous test left, before the page is loaded.
        signIn(std::nullopt, std::nullopt);
        const QSize size(1280, 800);
        m_app->metrics()->setSize(size);
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/ProfileEditorFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(item(u"profile-nickname-row"_s));
    }
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
    }

    void rowsFollowTheSession()
    {
        QCOMPARE(textOf(u"profile-nickname-value"_s), u"Merlowave user"_s);
        QVERIFY(!item(u"profile-phone-row"_s));
        QVERIFY(item(u"profile-delete-account"_s));
        signIn(u"Ann"_s, u"+819012345678"_s);
        QTRY_COMPARE(textOf(u"profile-nickname-value"_s), u"Ann"_s);
        QTRY_VERIFY(item(u"profile-phone-row"_s));
        // The expected text comes from the controller's own masking, so this checks that the page
        // shows the masked number, not what the mask looks like.
        QCOMPARE(textOf(u"profile-phone-value"_s), m_auth->maskPhoneNumber(u"+819012345678"_s, u"+81"_s));
        m_gateway.publish(nullptr);
        QTRY_VERIFY(item(u"profile-logged-out"_s));
        QCOMPARE(textOf(u"profile-logged-out"_s), u"Log in to edit your profile"_s);
        QVERIFY(!item(u"profile-delete-account"_s));
        QVERIFY(!item(u"profile-nickname-row"_s));
    }

    void nicknameSheetValidatesAndSaves()
    {
        click(item(u"profile-nickname-row"_s));
        QTRY_VERIFY(item(u"profile-nickname-field"_s));
        QTest::qWait(150); // the popover's entry
        QCOMPARE(textOf(u"profile-nickname-field"_s), QString()); // the raw nickname, not the default
        // Eleven Chinese characters fit the field but not the byte limit.
        typeText(QString(11, QChar(0x4E2D)));
        QTRY_COMPARE(textOf(u"profile-nickname-field"_s).size(), 11);
        // Each of these characters takes 3 bytes in UTF-8, so the name is 33 bytes long against a
        // limit of 30; ten of them would just fit.
        click(item(u"profile-nickname-save"_s));
        QTRY_COMPARE(textOf(u"profile-nickname-error"_s), u"Nickname must be within 30 bytes"_s);
        // The refused name must not have reached the session.
        QCOMPARE(m_profile->nickname(), QString());
        // The field stops at 15 characters.
        QQuickItem *field = item(u"profile-nickname-field"_s);
        field->setProperty("text", QString());
        click(field); // the save button took the focus
        // Of these 22 characters the field keeps 15: the two spaces and a to m. Saving trims the
        // spaces, which leaves the 13 letters expected below.
        typeText(u"  abcdefghijklmnopqrst"_s);
        QTRY_COMPARE(textOf(u"profile-nickname-field"_s).size(), 15);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTRY_COMPARE(m_profile->nickname(), u"abcdefghijklm"_s);
        QTRY_VERIFY(!item(u"profile-nickname-sheet"_s));
        QTRY_COMPARE(textOf(u"profile-nickname-value"_s), u"abcdefghijklm"_s);
    }
};

QTEST_MAIN(TestProfileEditorQml)
#include "tst_profile_editor_qml.moc"
