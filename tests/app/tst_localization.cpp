/*
 * Checks how a locale is chosen, stored and used to find text. Inputs pass through the resolving
 * functions and come out as one of three tags: zh_CN, en_US or ja_JP. The service tests combine a
 * key-value store in a temporary directory with a replaceable system locale, and the controller
 * test adds a current user on top. Order matters there: the locale source is set before init(),
 * and init() has to run before stored choices count. The table tests work on in-memory
 * translations and need neither store nor service.
 */
#include "app/service_locator.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestLocalization : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void resolveLocale_data();
    void resolveLocale();
    void localeFromTag_data();
    void localeFromTag();
    void storedChoicePerUser();
    void beforeInitNothingIsReadOrStored();
    void controllerFollowsSystemOrChoice();
    void lookup_data();
    void lookup();
    void substitution_data();
    void substitution();
    void builtInTablesAgree();
    void privacyPolicyUrl_data();
    void privacyPolicyUrl();

private:
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first and the store is gone before its directory is
    // removed.
    std::unique_ptr<KeyValueStore> m_store;
};

// Qt Test runs this before each test function, and again before each data row. The file is named
// after the function, so functions don't see each other's values, but rows of one function open
// the same path, which is why clear() follows open(). The old store is destroyed by the
// assignment, before the new one opens.
void TestLocalization::init()
{
    m_store = std::make_unique<KeyValueStore>();
    QVERIFY(m_store->open(
        m_dir.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction())));
    m_store->clear();
}

// The language decides and the region is dropped: zh_TW and zh_HK both end at zh_CN, en_GB at
// en_US. A language outside the three supported ones falls back to en_US, as does the C locale.
void TestLocalization::resolveLocale_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exact zh_CN") << "zh_CN"
                                 << "zh_CN";
    QTest::newRow("traditional chinese") << "zh_TW"
                                         << "zh_CN";
    QTest::newRow("hong kong") << "zh_HK"
                               << "zh_CN";
    QTest::newRow("script subtag") << "zh_Hant_TW"
                                   << "zh_CN";
    QTest::newRow("british english") << "en_GB"
                                     << "en_US";
    QTest::newRow("bare ja") << "ja"
                             << "ja_JP";
    QTest::newRow("german") << "de_DE"
                            << "en_US";
    QTest::newRow("french") << "fr_FR"
                            << "en_US";
    QTest::newRow("deprecated iw") << "iw_IL"
                                   << "en_US";
    QTest::newRow("C locale") << "C"
                              << "en_US";
}

void TestLocalization::resolveLocale()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    // The resolved locale is turned back into a tag, so the comparison is on language and region
    // as text.
    QCOMPARE(LocalizationService::localeToTag(LocalizationService::resolveLocale(QLocale(given))), expected);
}

// Unlike the rows above, these tags reach the service as raw text, so separators, missing parts
// and garbage are its own job and not QLocale's. Dash and underscore are both accepted, and a tag
// without a readable language gives en_US.
void TestLocalization::localeFromTag_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dash") << "ja-JP"
                          << "ja_JP";
    QTest::newRow("language only") << "ja"
                                   << "ja_JP";
    QTest::newRow("taiwan") << "zh_TW"
                            << "zh_CN";
    QTest::newRow("german") << "de_DE"
                            << "en_US";
    QTest::newRow("third part ignored") << "en_US_POSIX"
                                        << "en_US";
    QTest::newRow("garbage") << "??"
                             << "en_US";
}

void TestLocalization::localeFromTag()
{
    QFETCH(QString, tag);
    QFETCH(QString, expected);
    QCOMPARE(LocalizationService::localeToTag(LocalizationService::localeFromTag(tag)), expected);
}

void TestLocalization::storedChoicePerUser()
{
    LocalizationService service(m_store.get());
    // Set before init(), because init() picks the current locale. With an empty store it takes the
    // system's, here de_DE, which resolves to en_US.
    service.setSystemLocaleSource([] { return QLocale(QStringLiteral("de_DE")); });
    service.init();
    QCOMPARE(service.currentLocaleTag(), QStringLiteral("en_US")); // German system: English

    // Written straight to the store behind the service, so the next read shows that
    // readStoredPreference() looks at the store when called. The dash form must be readable,
    // although the service itself writes an underscore.
    m_store->setValue(QStringLiteral("app_locale.v2.guest"), QStringLiteral("ja-JP"));
    QCOMPARE(service.readStoredPreference()->name(), QStringLiteral("ja_JP"));
    // A user with nothing (or an empty text) stored uses the guest slot.
    QCOMPARE(service.readStoredPreference(QStringLiteral(" u1 "))->name(), QStringLiteral("ja_JP"));
    m_store->setValue(QStringLiteral("app_locale.v2.u1"), QString());
    QCOMPARE(service.readStoredPreference(QStringLiteral("u1"))->name(), QStringLiteral("ja_JP"));
    // "system" under the user's own key beats the guest's language.
    m_store->setValue(QStringLiteral("app_locale.v2.u1"), QStringLiteral("system"));
    // An empty optional means "follow the system". The guest slot still holds ja-JP here, so a
    // wrong fallback would return Japanese instead.
    QVERIFY(!service.readStoredPreference(QStringLiteral("u1")));

    // The user id is trimmed before it becomes part of the key, so " u2 " writes to
    // app_locale.v2.u2. The locale is resolved before storing: en_GB is saved as en_US. The
    // guest's entry stays as it was.
    service.persistLocale(QLocale(QStringLiteral("en_GB")), QStringLiteral(" u2 "));
    QCOMPARE(m_store->string(QStringLiteral("app_locale.v2.u2")), QStringLiteral("en_US"));
    QCOMPARE(m_store->string(QStringLiteral("app_locale.v2.guest")), QStringLiteral("ja-JP"));
    QCOMPARE(service.currentLocaleTag(), QStringLiteral("en_US"));
    // No locale is stored as the word "system" and not as a removed key, and an empty user id
    // selects the guest slot.
    service.persistLocale(std::nullopt, {});
    QCOMPARE(m_store->string(QStringLiteral("app_locale.v2.guest")), QStringLiteral("system"));
    // The header form joins language and region with a dash, while tags use an underscore.
    QCOMPARE(service.localeHeaderValue(), QStringLiteral("en-US"));
}

void TestLocalization::beforeInitNothingIsReadOrStored()
{
    m_store->setValue(QStringLiteral("app_locale.v2.guest"), QStringLiteral("ja_JP"));
    LocalizationService service(m_store.get());
    // Until init() has run, the service reports zh_CN, reads no preference although one is stored,
    // and drops writes: the en_US persisted below leaves ja_JP in the store. After init() that
    // same stored value becomes the current locale.
    QCOMPARE(service.currentLocaleTag(), QStringLiteral("zh_CN"));
    QVERIFY(!service.readStoredPreference());
    service.persistLocale(QLocale(QStringLiteral("en_US")), {});
    QCOMPARE(m_store->string(QStringLiteral("app_locale.v2.guest")), QStringLiteral("ja_JP"));
    service.init();
    QCOMPARE(service.currentLocaleTag(), QStringLiteral("ja_JP"));
}

void TestLocalization::controllerFollowsSystemOrChoice()
{
    // The lambda captures this variable by reference, so assigning to it plays a change of the
    // system language. The service learns of it when didChangeLocales() or followSystem() is
    // called. It is declared before the service so that the reference outlives its user.
    QLocale system(QStringLiteral("zh_TW"));
    LocalizationService service(m_store.get());
    service.setSystemLocaleSource([&system] { return system; });
    service.init();
    QString user;
    // The controller gets the user through a callback too. An empty user means the guest slot,
    // which is empty here, so it starts out following the system and zh_TW shows as zh_CN.
    LocalizationController controller(&service, [&user] { return user; });
    QVERIFY(controller.followsSystem());
    QCOMPARE(controller.localeTag(), QStringLiteral("zh_CN"));
    // While following, the label names the system option and not the language it resolved to.
    QCOMPARE(controller.languageLabelKey(), QStringLiteral("language.system"));

    // While following the system, its changes apply at once and nothing is stored.
    system = QLocale(QStringLiteral("ja_JP"));
    controller.didChangeLocales();
    QCOMPARE(service.currentLocaleTag(), QStringLiteral("ja_JP"));
    QVERIFY(!m_store->contains(QStringLiteral("app_locale.v2.guest")));

    // An explicit choice ends following, and both the label and the stored tag use the resolved
    // form, en_US for en_GB.
    controller.setLocale(QStringLiteral("en_GB"));
    QVERIFY(!controller.followsSystem());
    QCOMPARE(controller.languageLabelKey(), QStringLiteral("language.en"));
    QCOMPARE(m_store->string(QStringLiteral("app_locale.v2.guest")), QStringLiteral("en_US"));
    system = QLocale(QStringLiteral("de_DE"));
    controller.didChangeLocales();
    QCOMPARE(service.currentLocaleTag(), QStringLiteral("en_US"));

    // A user switch reloads: the new user has nothing of their own, so the guest's choice.
    user = QStringLiteral("u9");
    controller.loadStoredLocale();
    QCOMPARE(controller.localeTag(), QStringLiteral("en_US"));
    system = QLocale(QStringLiteral("ja_JP"));
    // This writes "system" into u9's own slot instead of clearing it. With the slot empty, the
    // next load for u9 would fall back to the guest's en_US. The system locale is read again at
    // this call, so ja_JP applies at once.
    controller.followSystem();
    QCOMPARE(m_store->string(QStringLiteral("app_locale.v2.u9")), QStringLiteral("system"));
    QCOMPARE(m_store->string(QStringLiteral("app_locale.v2.guest")), QStringLiteral("en_US"));
    QCOMPARE(service.currentLocaleTag(), QStringLiteral("ja_JP"));
    QVERIFY(controller.followsSystem());
}

// The rows go through the search order: the tag's own table, a table of the same language, en_US,
// then bare en, and last the key itself. An empty tag skips the English fallback, so "greet" comes
// back as the key although en_US has it.
void TestLocalization::lookup_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own table") << "ja_JP"
                               << "greet"
                               << "konnichiwa";
    QTest::newRow("missing in ja: english") << "ja_JP"
                                            << "onlyEnglish"
                                            << "english text";
    QTest::newRow("same language table") << "zh_TW"
                                         << "greet"
                                         << "nihao";
    QTest::newRow("bare fallback language") << "ja_JP"
                                            << "bare"
                                            << "bare en";
    QTest::newRow("nowhere: the key") << "zh_CN"
                                      << "no.such.key"
                                      << "no.such.key";
    QTest::newRow("no locale yet: the key") << ""
                                            << "greet"
                                            << "greet";
}

void TestLocalization::lookup()
{
    QFETCH(QString, tag);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // Keys are placed so that a hit tells which step found it: "onlyEnglish" is in en_US alone and
    // "bare" in en alone. There is no zh_TW table, so that tag has to reach zh_CN through its
    // language.
    const AppTranslations tables({
        { QStringLiteral("zh_CN"), { { QStringLiteral("greet"), QStringLiteral("nihao") } } },
        { QStringLiteral("en_US"),
            { { QStringLiteral("greet"), QStringLiteral("hello") },
                { QStringLiteral("onlyEnglish"), QStringLiteral("english text") } } },
        { QStringLiteral("en"), { { QStringLiteral("bare"), QStringLiteral("bare en") } } },
        { QStringLiteral("ja_JP"), { { QStringLiteral("greet"), QStringLiteral("konnichiwa") } } },
    });
    QCOMPARE(tables.lookup(tag, key), expected);
}

void TestLocalization::substitution_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("expected");
    // Replacing "yes" first would turn @yesThreshold into "3Threshold". The map iterates in key
    // order, with "yes" ahead of "yesThreshold", so plain iteration is not enough.
    QTest::newRow("longest first")
        << "Votes: DAI @yes (yes at @yesThreshold) · no DAI @no (no at @noThreshold with zero DAI)"
        << QVariantMap { { "yes", "3" }, { "yesThreshold", "5" }, { "no", "1" }, { "noThreshold", "2" } }
        << "Votes: DAI 3 (yes at 5) · no DAI 1 (no at 2 with zero DAI)";
    // The parameter's name ends the placeholder, not the end of a run of letters: 月 directly after
    // @month must survive.
    QTest::newRow("placeholder before a letter")
        << "@month月@day日" << QVariantMap { { "month", "3" }, { "day", "7" } } << "3月7日";
    QTest::newRow("every occurrence") << "@n and @n" << QVariantMap { { "n", "x" } } << "x and x";
    QTest::newRow("missing parameter stays")
        << "@count min ago" << QVariantMap { { "other", "1" } } << "@count min ago";
    // Replacing one parameter after another over the whole text would turn @a into @b and then
    // into B, giving "B B".
    QTest::newRow("value is not rescanned")
        << "@a @b" << QVariantMap { { "a", "@b" }, { "b", "B" } } << "@b B";
}

void TestLocalization::substitution()
{
    QFETCH(QString, text);
    QFETCH(QVariantMap, params);
    QFETCH(QString, expected);
    QCOMPARE(AppTranslations::substitute(text, params), expected);
}

void TestLocalization::builtInTablesAgree()
{
    const AppTranslations &tables = AppTranslations::builtIn();
    QCOMPARE(tables.keys().size(), 3);
    const auto english = tables.keys().value(QStringLiteral("en_US"));
    QVERIFY(!english.isEmpty());
    // Static, so the lambda below can use it without a capture. ASCII letters alone match, so
    // Chinese or Japanese characters right after a placeholder are not taken as part of its name.
    static const QRegularExpression placeholder(QStringLiteral("@[A-Za-z]+"));
    auto placeholders = [](const QString &text) {
        QStringList out;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            out << it.next().captured();
        return out;
    };
    for (const QString &tag : { QStringLiteral("zh_CN"), QStringLiteral("ja_JP") }) {
        const auto table = tables.keys().value(tag);
        // Compared as sets: a key added to or missing from one language fails here, whatever its
        // position in the table.
        QCOMPARE(QSet<QString>(table.keyBegin(), table.keyEnd()),
            QSet<QString>(english.keyBegin(), english.keyEnd()));
        for (auto it = english.begin(); it != english.end(); ++it) {
            if (it.key() == QLatin1String("devMode.daiTag.votes"))
                continue; // word order differs; the names are the same set
            // The lists keep order and repeats, so a translation must use the same placeholders in
            // the same sequence as the English text.
            QCOMPARE(placeholders(table.value(it.key())), placeholders(it.value()));
        }
    }
    for (const QString &tag : { QStringLiteral("zh_CN"), QStringLiteral("en_US"), QStringLiteral("ja_JP") }) {
        // A language's name is written in that language in all three tables, so users can find
        // their own whatever is currently set.
        QCOMPARE(tables.lookup(tag, QStringLiteral("language.ja")), QStringLiteral("日本語"));
        QCOMPARE(tables.lookup(tag, QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    }
    // The parameter is a number here and not text as in the rows above, so this also covers
    // conversion: 5 becomes "5".
    QCOMPARE(
        AppTranslations::substitute(tables.lookup(QStringLiteral("en_US"), QStringLiteral("time.minutesAgo")),
            { { QStringLiteral("count"), 5 } }),
        QStringLiteral("5 min ago"));
}

// The language goes in before the extension, as in privacy-ja.html. Chinese uses the plain address
// unchanged.
void TestLocalization::privacyPolicyUrl_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ja") << "ja_JP"
                        << "https://assets.example/merlowave/privacy-ja.html";
    QTest::newRow("en") << "en_US"
                        << "https://assets.example/merlowave/privacy-en.html";
    QTest::newRow("zh") << "zh_CN"
                        << "https://assets.example/merlowave/privacy.html";
}

void TestLocalization::privacyPolicyUrl()
{
    QFETCH(QString, tag);
    QFETCH(QString, expected);
    // No store and no init() are needed, since the address depends on the current locale, which is
    // set directly.
    LocalizationService service(nullptr);
    service.setCurrentLocale(QLocale(tag));
    QCOMPARE(
        service
            .localizedPrivacyPolicyUrl(QUrl(QStringLiteral("https://assets.example/merlowave/privacy.html")))
            .toString(),
        expected);
}

QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
