// The Settings tab's rows, the About page's hidden actions and developer tools, and the
// information pages, over real services (key-value store, localization, theme, language,
// developer switches) and a signed-in auth controller.
#include "shell/localization/localization_service.h"
#include "shell/theme/app_theme_controller.h"
#include "features/settings/settings_screens.h"
#include "features/settings/about_page_controller.h"
#include "features/settings/information_pages.h"
#include "features/settings/settings_tab_controller.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/language/language_settings_service.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "shell/localization/localization_service.h"
#include "shell/theme/app_theme_controller.h"
#include "support/signed_in_auth.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {
// Returns the values of all options marked as selected. Comparing this list with a single entry
// also catches a picker that marks none or two.
QStringList selectedValues(const QVariantList &options)
{
    QStringList out;
    for (const QVariant &o : options)
        if (o.toMap().value(u"selected"_s).toBool())
            out << o.toMap().value(u"value"_s).toString();
    return out;
}
} // namespace

// Each test gets new services from init() and builds its controllers from a Services struct.
// tabServices() and aboutServices() fill in a common base; a test adds the callbacks it needs, and
// leaving one out is itself a case under test.
class TestSettingsControllers : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<LocalizationService> m_l10n;
    std::unique_ptr<LocalizationController> m_locale;
    std::unique_ptr<AppThemeController> m_theme;
    std::unique_ptr<LanguageSettingsService> m_language;
    std::unique_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<DevModeService> m_devMode;
    std::unique_ptr<MinorModeService> m_minor;
    // One entry per notice, as "title|message|milliseconds", so that a single compare checks text,
    // order and duration.
    QStringList m_notices;

    // auth may be null, which stands for a tab without any auth controller. The navigation and
    // playback callbacks stay empty here, and the tests that use them set them.
    SettingsTabController::Services tabServices(AuthController *auth)
    {
        SettingsTabController::Services s;
        s.auth = auth;
        s.localization = m_locale.get();
        s.theme = m_theme.get();
        s.language = m_language.get();
        s.minorMode = m_minor.get();
        return s;
    }
    AboutPageController::Services aboutServices()
    {
        AboutPageController::Services s;
        s.devMode = m_devMode.get();
        s.versionName = u"1.2.3"_s;
        s.buildNumber = 45;
        // Asks the service at each call, so a test can switch minor mode after the page has been
        // built.
        s.minorModeOn = [this] { return m_minor->isEnabled(); };
        s.environments = { { u"prod"_s, u"https://api"_s }, { u"test1"_s, u"https://t1"_s },
            { u"test2"_s, u"https://t2"_s } };
        // Matches the first entry of the list above, which the picker must therefore show as
        // selected.
        s.currentEnvironment = u"prod"_s;
        s.notify = [this](const QString &title, const QString &message, int ms) {
            m_notices << title + u'|' + message + u'|' + QString::number(ms);
        };
        return s;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_unique<KeyValueStore>();
        // The time in the path is there to keep an earlier test's settings out, since m_dir itself
        // lasts for the whole run.
        QVERIFY(
            m_store->open(m_dir.path() + u"/kv"_s + QString::number(QDateTime::currentMSecsSinceEpoch())));
        m_l10n = std::make_unique<LocalizationService>(m_store.get());
        // Must come before init(), so that "follow the system" resolves to US English whatever the
        // machine is set to.
        m_l10n->setSystemLocaleSource([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        m_l10n->init();
        m_locale = std::make_unique<LocalizationController>(m_l10n.get(), [] { return QString(); });
        m_locale->loadStoredLocale();
        m_theme = std::make_unique<AppThemeController>(m_store.get());
        m_language = std::make_unique<LanguageSettingsService>(m_store.get(), [] { return u"en_US"_s; });
        m_secrets = std::make_unique<MemorySecretStore>();
        m_devMode = std::make_unique<DevModeService>(m_store.get(), m_secrets.get());
        m_devMode->init();
        // Runs without the adjustable clock, as no test in this class has to get past a lock-out.
        m_minor = std::make_unique<MinorModeService>(m_store.get());
        m_notices.clear();
    }
    void cleanup()
    {
        m_devMode.reset();
        m_locale.reset();
        m_l10n.reset();
        m_store.reset();
    }

    void maskedPhone_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("masked");
        QTest::newRow("empty") << QString() << QString();
        // The +86 prefix is dropped, and of the remaining 13812345678 the first three and last
        // four digits are kept.
        QTest::newRow("china") << u"+8613812345678"_s << u"138 **** 5678"_s;
        // Numbers outside the +86 form are shown in full, prefix included.
        QTest::newRow("us number stays") << u"+12025550123"_s << u"+12025550123"_s;
    }
    void maskedPhone()
    {
        QFETCH(QString, phone);
        QFETCH(QString, masked);
        QCOMPARE(SettingsTabController::maskPhone(phone), masked);
    }

    void accountCardTitles_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("title"); // text, or "key:" + translation key
        QTest::addColumn<QString>("subtitle");
        // The spaces around the nickname are trimmed, and the phone moves to the second line.
        QTest::newRow("nickname and phone")
            << u"  Mia  "_s << u"+8613812345678"_s << u"Mia"_s << u"138 **** 5678"_s;
        // A nickname of spaces counts as none. The masked phone then takes the title and also
        // stays in the subtitle.
        QTest::newRow("blank nickname")
            << u"   "_s << u"+8613812345678"_s << u"138 **** 5678"_s << u"138 **** 5678"_s;
        QTest::newRow("nothing") << QString() << QString() << u"key:auth.social.signedIn"_s
                                 << u"key:profile.editTitle"_s;
        QTest::newRow("nickname only") << u"Mia"_s << QString() << u"Mia"_s << u"key:profile.editTitle"_s;
        // A server's nickname on one line: no controls, no bidirectional overrides, a bounded length.
        QTest::newRow("controls and overrides dropped")
            << u"\u202EMi\na\t\u0007\u2066x\u2069\u2028"_s << QString() << u"Miax"_s
            << u"key:profile.editTitle"_s;
        // The repeated piece is 4 UTF-16 units long, so 262144 copies make 1048576. After dropping
        // the override and the line feed, "ab" is left over and over, and 128 copies, or 256
        // characters, is the expected limit. The emoji at the end lies far beyond it.
        QTest::newRow("a megabyte") << (u"\u202Eab\n"_s.repeated(262144) + u"\U0001F600"_s) << QString()
                                    << u"ab"_s.repeated(128) << u"key:profile.editTitle"_s;
        // Nothing is left once the controls are dropped, so this must end like the blank nickname
        // and not as an empty title.
        QTest::newRow("only controls")
            << u"\r\n\u202E"_s << u"+8613812345678"_s << u"138 **** 5678"_s << u"138 **** 5678"_s;
    }
    void accountCardTitles()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, phone);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        // An empty user id starts the controller signed out, so the guest texts can be checked
        // before a session arrives.
        SignedInAuth auth { QString() };
        SettingsTabController tab(tabServices(&auth.controller));
        QCOMPARE(tab.accountTitleKey(), u"auth.entry.login"_s);
        QCOMPARE(tab.accountSubtitleKey(), u"auth.login.subtitle"_s);
        QVERIFY(!tab.signOutShown());
        QSignalSpy changed(&tab, &SettingsTabController::accountChanged);
        auto session = std::make_shared<AuthSession>();
        session->userId = u"u1"_s;
        session->accessToken = u"t"_s;
        // Null and blank differ here: QString() leaves the field of the session unset, while a
        // string of spaces is set and has to be handled by the tab.
        if (!nickname.isNull())
            session->nickname = nickname;
        if (!phone.isNull())
            session->phone = phone;
        auth.gateway.publish(session);
        // The session goes in through the gateway and reaches the tab by way of the auth
        // controller, hence the wait.
        QTRY_VERIFY(tab.signedIn());
        QVERIFY(changed.size() >= 1);
        // A line of the card is either a translation key or plain text. The prefix tells them
        // apart, so a key shown as if it were text fails the compare.
        const auto shown
            = [](const QString &key, const QString &text) { return key.isEmpty() ? text : u"key:"_s + key; };
        QCOMPARE(shown(tab.accountTitleKey(), tab.accountTitleText()), title);
        QCOMPARE(shown(tab.accountSubtitleKey(), tab.accountSubtitleText()), subtitle);
        QVERIFY(tab.signOutShown());
        QVERIFY(!tab.accountOpens()); // the profile editor has not landed
    }

    // Changes each setting from both sides where it can: through the service, to see the row
    // follow, and through the tab, to see the service change.
    void rowsFollowTheirServices()
    {
        SettingsTabController tab(tabServices(nullptr));
        QCOMPARE(tab.languageLabelKey(), u"language.system"_s);
        QCOMPARE(selectedValues(tab.appLanguageOptions()), QStringList { u"system"_s });
        QSignalSpy language(&tab, &SettingsTabController::languageChanged);
        // A switch made elsewhere shows at once.
        m_locale->setLocale(u"ja_JP"_s);
        // At least one signal is enough; the test does not fix how many a single switch may send.
        QVERIFY(language.size() >= 1);
        QCOMPARE(tab.languageLabelKey(), u"language.ja"_s);
        QCOMPARE(selectedValues(tab.appLanguageOptions()), QStringList { u"ja_JP"_s });
        tab.chooseAppLanguage(u"system"_s);
        QVERIFY(m_locale->followsSystem());
        // An invalid QVariant is what a closed picker hands over. It must not be taken for a
        // language.
        tab.chooseAppLanguage(QVariant()); // dismissed
        QVERIFY(m_locale->followsSystem());
        // The value is written with a hyphen here and with an underscore in ja_JP; both forms have
        // to find their label.
        tab.chooseAppLanguage(u"zh-CN"_s);
        QCOMPARE(tab.languageLabelKey(), u"language.zh"_s);

        QSignalSpy theme(&tab, &SettingsTabController::themeChanged);
        m_theme->setPaletteByName(u"mint"_s);
        QVERIFY(theme.size() >= 1);
        QCOMPARE(tab.paletteLabelKey(), u"theme.palette.mint"_s);
        tab.setThemeMode(u"dark"_s);
        QCOMPARE(tab.themeModeLabelKey(), u"theme.dark"_s);
        // The order counts too, as the compare is on the whole list.
        QCOMPARE(tab.paletteNames(),
            (QStringList { u"coral"_s, u"sakura"_s, u"taro"_s, u"seaSalt"_s, u"mint"_s }));
        // Each swatch shows its own palette, not the active one.
        QVERIFY(tab.swatchColors(u"coral"_s) != tab.swatchColors(u"mint"_s));

        QCOMPARE(tab.nativeLanguageLabelKey(), u"language.zh"_s);
        QSignalSpy native(&tab, &SettingsTabController::nativeLanguageChanged);
        // The row's label says zh while the value behind it is zh-Hans. Choosing the value already
        // in use must send no signal.
        tab.chooseNativeLanguage(u"zh-Hans"_s); // the stored one: nothing written
        QCOMPARE(native.size(), 0);
        tab.chooseNativeLanguage(u"ja"_s);
        QCOMPARE(m_language->nativeLang(), u"ja"_s);
        QCOMPARE(tab.nativeLanguageLabelKey(), u"language.ja"_s);
        QCOMPARE(selectedValues(tab.nativeLanguageOptions()), QStringList { u"ja"_s });

        QVERIFY(!tab.windowCloseShown()); // no close service: no row
        QVERIFY(!tab.minorModeShown()); // its page has not landed
        // With no auth controller there is no session to end.
        QVERIFY(!tab.signOutShown());
    }

    // Covers the three ways a tap on the account card can go: no auth controller, a guest, and a
    // signed-in user.
    void accountCardOpens()
    {
        int loginRoot = 0, gate = 0;
        QStringList pushed;
        // Builds the same callbacks around a given auth controller, so the cases differ in nothing
        // but auth.
        auto services = [&](AuthController *auth) {
            auto s = tabServices(auth);
            s.openLoginRoot = [&] { ++loginRoot; };
            // Answers as a user who leaves the login gate without signing in.
            s.requireLogin = [&]() -> QCoro::Task<bool> {
                ++gate;
                co_return false;
            };
            s.pushInTab = [&](const QString &r) { pushed << r; };
            s.profilePage = true;
            return s;
        };
        SettingsTabController noAuth(services(nullptr));
        TestSupport::waitTask(noAuth.runOpenAccount());
        QCOMPARE(loginRoot, 1); // straight to the login route, no gate
        QCOMPARE(gate, 0);
        SignedInAuth auth { QString() };
        SettingsTabController guest(services(&auth.controller));
        TestSupport::waitTask(guest.runOpenAccount());
        QCOMPARE(gate, 1);
        auth.signIn(u"u1"_s);
        TestSupport::waitTask(guest.runOpenAccount());
        // A single entry proves two things: the signed-in tap opened the profile, and the refused
        // gate before it opened nothing.
        QCOMPARE(pushed, QStringList { u"/settings/profile"_s });
    }

    // Logs each step into one list, so the order between stopping playback and losing the session
    // can be read from it.
    void signOutStopsPlaybackFirst()
    {
        SignedInAuth auth;
        QStringList order;
        auto s = tabServices(&auth.controller);
        s.stopPlayback = [&]() -> QCoro::Task<> {
            order << u"stop"_s;
            co_return;
        };
        SettingsTabController tab(std::move(s));
        // Listens on the auth controller itself, so the entry is made when the session really
        // changes. With the tab as context, the connection ends with it.
        QObject::connect(
            &auth.controller, &AuthController::sessionChanged, &tab, [&] { order << u"session"_s; });
        TestSupport::waitTask(tab.runLogout());
        QVERIFY(!tab.signedIn());
        // value(0) gives an empty string for an empty list, so a missing stop fails the compare
        // without an out-of-range access.
        QCOMPARE(order.value(0), u"stop"_s);
        QVERIFY(order.contains(u"session"_s));
    }

    void versionTapsToggleDeveloperMode()
    {
        AboutPageController about(aboutServices());
        QCOMPARE(about.versionLabelKey(), u"settings.about.version"_s);
        // Four taps must do nothing; the fifth switches developer mode.
        for (int i = 0; i < 4; ++i)
            about.tapVersion();
        QVERIFY(!about.devModeOn());
        about.tapVersion();
        QVERIFY(about.devModeOn());
        QCOMPARE(about.versionLabelKey(), u"settings.about.versionFull"_s);
        // Takes five taps again to switch off, so the count starts over after a switch. Ten taps
        // give exactly two notices.
        for (int i = 0; i < 5; ++i)
            about.tapVersion();
        QVERIFY(!about.devModeOn());
        QCOMPARE(m_notices,
            (QStringList {
                u"settings.about|devMode.enabled|2000"_s, u"settings.about|devMode.disabled|2000"_s }));
    }

    // Minor mode must stop the reset before it is even offered. The same five taps are tried with
    // it on and then off.
    void appNameTapsOfferTheReset()
    {
        int resets = 0;
        auto s = aboutServices();
        s.resetAll = [&]() -> QCoro::Task<> {
            ++resets;
            co_return;
        };
        // A restart that reports false means the app could not restart itself, and the user is
        // asked to do it.
        s.restart = []() -> QCoro::Task<bool> { co_return false; };
        AboutPageController about(std::move(s));
        QSignalSpy offered(&about, &AboutPageController::resetConfirmRequested);
        QVERIFY(m_minor->enableWithPin(u"1234"_s));
        for (int i = 0; i < 5; ++i)
            about.tapAppName();
        QCOMPARE(offered.size(), 0);
        QCOMPARE(m_notices, QStringList { u"reset.title|reset.minorModeBlocked|3000"_s });
        // A blocked attempt uses up its taps; otherwise one more tap after switching minor mode
        // off could offer the reset at once.
        QCOMPARE(about.appNameTaps(), 0);
        QCOMPARE(m_minor->disableWithPin(u"1234"_s).status, MinorModeDisableAttemptStatus::success);
        for (int i = 0; i < 5; ++i)
            about.tapAppName();
        // The taps merely ask for confirmation. Nothing is reset until runReset(), which the test
        // calls in place of the dialog.
        QCOMPARE(offered.size(), 1);
        TestSupport::waitTask(about.runReset());
        QCOMPARE(resets, 1);
        QCOMPARE(m_notices.last(), u"reset.title|reset.manualRestart|3000"_s); // restart refused
        QVERIFY(!about.resetRunning());
    }

    void failedResetIsReported()
    {
        auto s = aboutServices();
        s.resetAll = []() -> QCoro::Task<> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the exception would leave the call itself and not come out of the awaited
            // task.
            throw std::runtime_error("disk gone");
            co_return;
        };
        AboutPageController about(std::move(s));
        // The wait must end normally: the controller turns the exception into a notice.
        TestSupport::waitTask(about.runReset());
        QCOMPARE(m_notices.last(), u"reset.title|reset.failed|3000"_s);
    }

    void environmentPicker()
    {
        QStringList saved;
        int restarts = 0;
        auto s = aboutServices();
        // Returns true for a successful save, after which the controller goes on to the restart.
        s.saveEnvironment = [&](const QString &n) {
            saved << n;
            return true;
        };
        s.restart = [&]() -> QCoro::Task<bool> {
            ++restarts;
            co_return false;
        };
        AboutPageController about(std::move(s));
        QCOMPARE(about.environmentOptions().at(0).toMap().value(u"selected"_s).toBool(), true);
        QVERIFY(!about.environmentNeedsConfirm(u"prod"_s)); // the current one: no dialog
        QVERIFY(!about.environmentNeedsConfirm(QVariant())); // dismissed
        // A name that is not in the list is ignored like a dismissed picker.
        QVERIFY(!about.environmentNeedsConfirm(u"staging"_s));
        QVERIFY(about.environmentNeedsConfirm(u"test1"_s));
        TestSupport::waitTask(about.runSwitchEnvironment(u"test1"_s));
        QCOMPARE(saved, QStringList { u"test1"_s });
        // The restart is tried once after saving, and since it is refused the notice asks for a
        // manual one.
        QCOMPARE(restarts, 1);
        QCOMPARE(m_notices, QStringList { u"devMode.env|devMode.env.manualRestart|3000"_s });
    }

    void developerRows()
    {
        int invalidated = 0;
        auto s = aboutServices();
        s.invalidateCharts = [&] { ++invalidated; };
        AboutPageController about(std::move(s));
        // Two storefronts take turns, us then cn then us again. Each change has to drop the loaded
        // charts, hence two calls.
        QCOMPARE(about.chartStorefront(), u"us"_s);
        about.cycleStorefront();
        QCOMPARE(about.chartStorefront(), u"cn"_s);
        about.cycleStorefront();
        QCOMPARE(about.chartStorefront(), u"us"_s);
        QCOMPARE(invalidated, 2);
        // The token is loaded asynchronously, so the test waits for that to finish before it saves
        // a new one.
        QTRY_VERIFY(m_devMode->debugTokenLoaded());
        // Surrounding spaces are cut off, as a pasted token often has them; an empty text further
        // down removes the token.
        about.saveDebugToken(u"  tok-1  "_s);
        QCOMPARE(m_devMode->debugToken(), u"tok-1"_s);
        QCOMPARE(about.debugTokenLabelKey(), u"devMode.debugToken.set"_s);
        about.saveDebugToken(QString());
        QCOMPARE(about.debugTokenLabelKey(), u"devMode.debugToken.unset"_s);
        QSignalSpy changed(&about, &AboutPageController::devModeChanged);
        about.setQueueSync(true);
        QVERIFY(m_devMode->queueSyncEnabled());
        QVERIFY(about.queueSync());
        QVERIFY(changed.size() >= 1);
        // No discover controller, no store, no version controller: each falls back.
        AboutPageController bare(aboutServices());
        // There is no invalidateCharts callback here, so cycling must cope with an empty function.
        bare.cycleStorefront();
        QVERIFY(!bare.storeAvailable());
        bare.checkForUpdate();
        QCOMPARE(m_notices.last(), u"settings.checkUpdate|settings.checkUpdate.failed|3000"_s);
    }

    // Covers both ways an address can fail: the first call throws, the second returns false.
    // Either one must lead on to the next address, and one notice follows after the last.
    void storeAddressesTriedInOrder()
    {
        QList<QUrl> tried;
        auto s = aboutServices();
        s.storeUrls = { QUrl(u"https://a.example/app"_s), QUrl(u"https://b.example/app"_s) };
        s.openUrl = [&](const QUrl &u) {
            tried << u;
            if (tried.size() == 1)
                throw std::runtime_error("no handler");
            return false;
        };
        AboutPageController about(std::move(s));
        about.openStorePage();
        QCOMPARE(tried.size(), 2);
        QCOMPARE(m_notices.last(), u"settings.rateApp|settings.openStoreFailed|3000"_s);
    }

    // The filing page shows "Not configured" for an empty number, never a made-up text.
    void filingNumber_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("blank") << u"  \t "_s << QString();
        QTest::newRow("number") << u" 京ICP备2026000001号-1 "_s << u"京ICP备2026000001号-1"_s;
        // The setting has to fit one line, so the text ends at the first line break.
        QTest::newRow("second line dropped") << u"A-1\nB-2"_s << u"A-1"_s;
        // 500 characters are cut to 64.
        QTest::newRow("bounded") << QString(500, u'9') << QString(64, u'9');
    }
    void filingNumber()
    {
        QFETCH(QString, setting);
        QFETCH(QString, shown);
        QCOMPARE(SettingsScreens::filingNumberFrom(setting), shown);
    }
    // Expects an empty number, so this has to change together with any build that carries one.
    void thisBuildHasNoFilingNumber() { QCOMPARE(SettingsScreens::filingNumber(), QString()); }

    void formatSeconds_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"0 s"_s;
        // Negative durations are shown as zero.
        QTest::newRow("negative") << qint64(-5) << u"0 s"_s;
        // 61 is not a whole number of minutes, so no larger unit is added in brackets.
        QTest::newRow("61") << qint64(61) << u"61 s"_s;
        QTest::newRow("3600") << qint64(3600) << u"3600 s (1 h)"_s;
        // 5400 s is 1.5 hours, so the bracket uses minutes; 3600 and 86400 are whole hours and use
        // h.
        QTest::newRow("5400") << qint64(5400) << u"5400 s (90 min)"_s;
        QTest::newRow("86400") << qint64(86400) << u"86400 s (24 h)"_s;
    }
    void formatSeconds()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(AppInfoPageController::formatSeconds(seconds), text);
    }

    // Each row gives a contact entry and what must come of it: an opened address, a copied text
    // and a notice key. An empty column means that action must not happen.
    void contactActions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("notice");
        // The enum values go through the table as int and are cast back when the entry is built.
        const int T = int(AppRuntimeContactType::Text), U = int(AppRuntimeContactType::Url),
                  E = int(AppRuntimeContactType::Email);
        QTest::newRow("text copies") << T << u"merlowave_app"_s << u""_s << u""_s << u""_s
                                     << u"merlowave_app"_s << u"common.copied"_s;
        // The spaces around the address are trimmed before it is opened.
        QTest::newRow("https opens") << U << u"Our page"_s << u" https://x.example/p "_s << u""_s
                                     << u"https://x.example/p"_s << u""_s << u""_s;
        // Without an address the visible text is tried as one, and it opens here because it is an
        // http link.
        QTest::newRow("empty url falls back to text")
            << U << u"http://y.example"_s << u""_s << u""_s << u"http://y.example"_s << u""_s << u""_s;
        QTest::newRow("nothing parses") << U << u"not a link"_s << u""_s << u""_s << u""_s << u"not a link"_s
                                        << u"contact.openFailedCopied"_s;
        // A scheme that may not be opened is handled like a failed open. What gets copied is the
        // visible text, "Page", and not the address.
        QTest::newRow("javascript is copied") << U << u"Page"_s << u"javascript:alert(1)"_s << u""_s << u""_s
                                              << u"Page"_s << u"contact.openFailedCopied"_s;
        // With no visible text, the address itself is copied, so the user still gets something to
        // use.
        QTest::newRow("file is copied") << U << u""_s << u"file:///etc/passwd"_s << u""_s << u""_s
                                        << u"file:///etc/passwd"_s << u"contact.openFailedCopied"_s;
        QTest::newRow("custom scheme is copied") << U << u""_s << u"weixin://dl/chat"_s << u""_s << u""_s
                                                 << u"weixin://dl/chat"_s << u"contact.openFailedCopied"_s;
        QTest::newRow("mailto") << E << u""_s << u""_s << u" hi@merlowave.example "_s
                                << u"mailto:hi@merlowave.example"_s << u""_s << u""_s;
        // A question mark would add header fields to the mailto link, here a bcc, so the address
        // is copied as it stands and no mail program is opened.
        QTest::newRow("mail with extra headers is copied")
            << E << u""_s << u""_s << u"a@b.example?bcc=c@d.example"_s << u""_s
            << u"a@b.example?bcc=c@d.example"_s << u"contact.openFailedCopied"_s;
        // Nothing to open or copy, so there must be no notice either.
        QTest::newRow("all empty does nothing") << E << u""_s << u""_s << u""_s << u""_s << u""_s << u""_s;
    }
    void contactActions()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QString, email);
        QFETCH(QString, opened);
        QFETCH(QString, copied);
        QFETCH(QString, notice);
        AppRuntimeContactConfig config;
        // The wechat entry is the first method on the page, which is why activate(0) reaches it.
        config.wechat = { AppRuntimeContactType(type), text, url, email };
        QStringList openedUrls, copies, notices;
        ContactPageController::Services s;
        s.openUrl = [&](const QUrl &u) {
            openedUrls << u.toString();
            return true;
        };
        s.copy = [&](const QString &t) { copies << t; };
        s.notify = [&](const QString &k) { notices << k; };
        ContactPageController contact(config, std::move(s));
        contact.activate(0);
        // Joining an empty list gives an empty string, which matches an empty column; a second
        // call would show up as an extra word.
        QCOMPARE(openedUrls.join(u' '), opened);
        QCOMPARE(copies.join(u' '), copied);
        QCOMPARE(notices.join(u' '), notice);
    }

    void refusedOpenIsCopied()
    {
        AppRuntimeContactConfig config;
        config.email = { AppRuntimeContactType::Email, {}, {}, u"hi@merlowave.example"_s };
        QStringList copies, notices;
        ContactPageController::Services s;
        // The address is valid here, but the system declines to open it.
        s.openUrl = [](const QUrl &) { return false; };
        s.copy = [&](const QString &t) { copies << t; };
        s.notify = [&](const QString &k) { notices << k; };
        ContactPageController contact(config, std::move(s));
        // Email is the third method, index 2.
        contact.activate(2);
        // The plain address is copied, without the mailto: prefix that opening would use.
        QCOMPARE(copies, QStringList { u"hi@merlowave.example"_s });
        QCOMPARE(notices, QStringList { u"contact.openFailedCopied"_s });
    }

    void feedbackRowFollowsMinorMode()
    {
        ContactPageController::Services s;
        s.minorMode = m_minor.get();
        // An empty config is enough, since the feedback row depends on minor mode and not on the
        // contact entries.
        ContactPageController contact(AppRuntimeContactConfig(), std::move(s));
        QVERIFY(contact.feedbackShown());
        QSignalSpy changed(&contact, &ContactPageController::feedbackShownChanged);
        QVERIFY(m_minor->enableWithPin(u"1234"_s));
        QVERIFY(!contact.feedbackShown());
        QCOMPARE(m_minor->disableWithPin(u"1234"_s).status, MinorModeDisableAttemptStatus::success);
        QVERIFY(contact.feedbackShown());
        // One signal for switching on and one for switching off.
        QCOMPARE(changed.size(), 2);
        // The three methods are listed even though the config is empty, and minor mode does not
        // remove them.
        QCOMPARE(contact.methods().size(), 3);
    }
};

// The controllers are tested without any QML or window, so an application object without GUI is
// enough.
QTEST_GUILESS_MAIN(TestSettingsControllers)
#include "tst_settings_controllers.moc"
