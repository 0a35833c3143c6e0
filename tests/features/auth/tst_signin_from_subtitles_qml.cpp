// MERLOWAVE_TEST_NEEDS_X11
// A fresh start, signed out, on the demo backend's sign-in: an episode plays and its page shows
// the subtitle stage's sign-in prompt. The prompt's button goes through the real gate
// (Gates::requireLogin) to "/login"; a password sign-in there (the consent, the puzzle) closes
// the page with true, and the episode page's subtitles load at once.
#include "app/merlowave_app.h"
#include "app/wiring/gates.h"
#include "features/auth/signin_rig.h"
#include "features/player/player_expansion.h"
#include "qml_fixture.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/subtitle_rig.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "support/playback_screens_rig.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::findShown;

// The navigator view is declared after the episode page and fills the same area, so a pushed page
// is drawn on top while the episode page stays alive below. That is how it can react to the
// sign-in and show the subtitles once /login closes. episodeArguments is null until the callback
// given to showInWindow() sets it.
static const char *fixture = R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Pane {
    id: fixtureRoot
    property var episodeArguments: null
    padding: 0
    EpisodeDetailPage {
        anchors.fill: parent
        argument: fixtureRoot.episodeArguments
    }
    NavigatorView {
        anchors.fill: parent
        navigator: App.navigator
    }
    NoticeOverlay {
        anchors.fill: parent
    }
}
)";

class TestSigninFromSubtitlesQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed in reverse order: the screens rig first, then the engine, the app and
    // last the store.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<PlaybackScreensRig> m_screens;

    // Looks the item up again on each call, since pages come and go during the test. Null means it
    // is not shown, which the waits for a vanished page rely on.
    QQuickItem *shown(QQuickWindow *w, const QString &name) const
    {
        return findShown(w->contentItem(), name);
    }
    // Clicks the item's centre, mapped to scene coordinates at the moment of the call. A failed
    // QVERIFY in here leaves only this helper; the calling test goes on.
    static void click(QQuickWindow *w, QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(
            w, Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    // The keys go to the window, so they land in whatever item has the active focus; the caller
    // focuses the field first. Only Latin-1 characters can be typed this way, with 5 ms before
    // each key.
    static void type(QQuickWindow *w, const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(w, c.toLatin1(), {}, 5);
    }
    // click() works out its point once, so an item that is still sliding in could be missed.
    static void settle(QQuickItem *item) { TestSupport::waitUntilStill(item); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        m_screens = std::make_unique<PlaybackScreensRig>();
    }

    void signInFromTheSubtitlePrompt()
    {
        SigninRig::Rig signin;
        QVERIFY(signin.start(LocalizationService::instance()->translator()));
        AuthController *auth = signin.controller.get();
        // The login page's screens over the rig, installed before the engine first asks.
        const std::unique_ptr<AccountScreens> screens
            = signin.screens(LocalizationService::instance()->translator());
        AccountScreens::install(screens.get());

        // The subtitles of the playing episode, behind the sign-in like the app's.
        SubtitleRig::Rig subtitles;
        QVERIFY(subtitles.start());
        subtitles.status[u"transcript_audio_duration_ms"_s] = 1'500'000;
        subtitles.status.remove(u"fingerprint_url"_s);
        subtitles.serveStatus();
        subtitles.serveTranscript(SubtitleRig::transcript(300));
        SubtitleController::Dependencies deps = subtitles.dependencies();
        // Whether someone is signed in is asked through the app's own gate, while the user id
        // comes from the rig's controller, so both have to see the same sign-in.
        deps.loggedIn = &Gates::signedIn;
        // The subtitle controller keeps this lambda, so it holds a QPointer: once the auth
        // controller is deleted the answer is no user instead of a dangling read.
        QPointer<AuthController> authRef(auth);
        deps.currentUserId = [authRef] { return authRef ? authRef->currentUserId() : std::nullopt; };
        subtitles.create(std::move(deps));
        // This connection carries the sign-in to the subtitles. Without it the controller would
        // not hear of the new session from the test's wiring.
        connect(auth, &AuthController::sessionChanged, subtitles.controller.get(),
            &SubtitleController::handleSessionChanged);
        PlayerExpansion expansion(&subtitles.kv);
        // The locator outlives this function, the objects put here do not, so the three entries
        // are set to null again at the end.
        auto &locator = ServiceLocator::instance();
        locator.put<AudioPlayerService>(subtitles.player.get());
        locator.put<SubtitleController>(subtitles.controller.get());
        locator.put<PlayerExpansion>(&expansion);
        m_screens->use({ .player = subtitles.player.get(),
            .subtitles = subtitles.controller.get(),
            .expansion = &expansion,
            .auth = auth });
        expansion.expand();

        const RssEpisode episode {
            .guid = u"g1"_s, .title = u"One"_s, .audioUrl = u"https://cdn.example.org/g1.mp3"_s
        };
        TestSupport::waitTask(subtitles.player->playEpisode(episode, std::nullopt, u"show1"_s, u"Show"_s));
        QCOMPARE(subtitles.statusCalls, 0); // signed out: nothing asked for

        const QSize size(1280, 800);
        m_app->metrics()->setSize(size);
        std::unique_ptr<QQuickWindow> window;
        std::unique_ptr<QQuickItem> root;
        // An empty result means the window is up; otherwise the text says what failed and QVERIFY2
        // prints it. The arguments name the same episode and show as playEpisode() above, so the
        // page is that of the playing episode.
        const QString opened = TestSupport::showInWindow(m_engine.get(), fixture,
            QUrl(u"qrc:/tests/SigninFromSubtitles.qml"_s), size, window, root, [&](QQuickItem *item) {
                item->setProperty("episodeArguments",
                    QVariant::fromValue(
                        EpisodeDetailArguments::forCatalogRow(episode, u"show1"_s, u"Show"_s)));
            });
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
        QQuickWindow *w = window.get();
        QTRY_VERIFY(shown(w, u"subtitle-login-button"_s));
        settle(shown(w, u"subtitle-login-button"_s));

        // Created before the click, so a load that starts at any time during the sign-in is
        // counted.
        QSignalSpy loading(subtitles.controller.get(), &SubtitleController::loadingChanged);
        click(w, shown(w, u"subtitle-login-button"_s));
        QTRY_VERIFY(shown(w, u"login-page"_s));
        QCOMPARE(AppNav::rootNavigator()->topName(), u"/login"_s);
        QQuickItem *page = shown(w, u"login-page"_s);
        settle(page);
        click(w, shown(w, u"login-password-button"_s));
        // The left side guards the right one against null. The focus matters because the phone
        // number is typed without clicking the field first.
        QTRY_VERIFY(shown(w, u"phone-login-phone"_s) && shown(w, u"phone-login-phone"_s)->hasActiveFocus());
        settle(shown(w, u"phone-login-phone"_s));
        type(w, u"13800000000"_s);
        click(w, shown(w, u"phone-login-password"_s));
        type(w, u"merlowave-demo"_s);
        // Return in the password field submits the form. The consent has not been given yet, so
        // its agree button appears before the sign-in goes on.
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(shown(w, u"login-consent-agree"_s));
        settle(shown(w, u"login-consent-agree"_s));
        click(w, shown(w, u"login-consent-agree"_s));
        QVERIFY(SigninRig::solvePuzzle(w, page));

        // Signed in: the login page has gone and the subtitles load on the episode page.
        QTRY_VERIFY_WITH_TIMEOUT(auth->signedIn(), 15000);
        QCOMPARE(auth->userId(), u"demo-password-user"_s);
        QTRY_VERIFY(!shown(w, u"login-page"_s));
        // The navigator is empty again. The episode page sits outside it in the fixture and is
        // what remains on screen.
        QCOMPARE(AppNav::rootNavigator()->depth(), 0);
        QTRY_VERIFY(!loading.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(subtitles.controller->hasSubtitles(), 15000);
        // It was 0 while signed out, so the sign-in led to exactly one status request, not one per
        // signal or page.
        QCOMPARE(subtitles.statusCalls, 1);
        QTRY_VERIFY(!shown(w, u"subtitle-login-prompt"_s));
        QTRY_VERIFY(shown(w, u"subtitle-row-0"_s));

        // The QML items go first, while the services they are bound to still exist; only then are
        // the locator entries cleared.
        root.reset();
        window.reset();
        locator.put<AudioPlayerService>(nullptr);
        locator.put<SubtitleController>(nullptr);
        locator.put<PlayerExpansion>(nullptr);
        // A load still running would otherwise reach into the rig while its objects are being
        // destroyed at the end of the function.
        QTRY_VERIFY_WITH_TIMEOUT(!subtitles.controller->loading(), 10'000);
        signin.stop();
    }
};

QTEST_MAIN(TestSigninFromSubtitlesQml)
#include "tst_signin_from_subtitles_qml.moc"
