// The sign-in screens' rules without a screen: the providers' order by locale, the phone field's
// formatting and when a request may go, the messenger's QR frame address, and the cells of the
// one-time code input.
#include "components/zu_verification_code/verification_code_layout.h"
#include "features/auth/login_rules.h"
#include "services/auth/auth_service.h"

#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

// Checks the sign-in rules as plain function calls, with no window, engine or backend, by
// comparing results with fixed expectations. Most tests come in pairs: Qt Test runs the slot with
// the `_data` suffix first to fill a table, then calls the slot of the same name once per row,
// where QFETCH reads the columns by name and type. The two must therefore agree on column names
// and types. No state is shared between tests, so they can run alone or in any order.
class TestLoginRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void providerOrder_data();
    void providerOrder();
    void phoneInput_data();
    void phoneInput();
    void qrFrame_data();
    void qrFrame();
    void codeCells_data();
    void codeCells();
    void currentCell();
};

// Language and script decide the order, not the territory: simplified Chinese puts wechat first
// even with no country, while traditional Chinese and English in China get the other order.
void TestLoginRules::providerOrder_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("order");
    const QString chinese = u"wechat apple google"_s;
    const QString other = u"google apple wechat"_s;
    QTest::newRow("zh_CN") << QLocale(u"zh_CN"_s) << chinese;
    QTest::newRow("zh, Hans, no country")
        << QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::AnyTerritory) << chinese;
    QTest::newRow("zh_TW") << QLocale(u"zh_TW"_s) << other;
    QTest::newRow("zh_Hant_HK") << QLocale(u"zh_Hant_HK"_s) << other;
    QTest::newRow("ja_JP") << QLocale(u"ja_JP"_s) << other;
    QTest::newRow("en_US") << QLocale(u"en_US"_s) << other;
    QTest::newRow("en_CN") << QLocale(QLocale::English, QLocale::China) << other;
}

void TestLoginRules::providerOrder()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, order);
    QStringList names;
    for (OAuthProvider p : LoginRules::providerOrder(locale))
        names << LoginRules::providerName(p);
    QCOMPARE(names.join(u' '), order);
    // Names must survive the trip to a provider and back. The names come from providerName just
    // above, so each lookup is expected to find a provider before it is dereferenced.
    for (const QString &name : names)
        QCOMPARE(LoginRules::providerName(*LoginRules::providerFromName(name)), name);
    QVERIFY(!LoginRules::providerFromName(u"github"_s));
}

// Digits are grouped 3-4-4 as they are typed, so a space appears only once a fourth or an eighth
// digit exists. Formatting and validity are separate: a number can be laid out in full and still
// be refused.
void TestLoginRules::phoneInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("valid"); // a request may go
    QTest::newRow("empty") << QString() << QString() << false;
    QTest::newRow("three digits") << u"138"_s << u"138"_s << false;
    QTest::newRow("four digits") << u"1380"_s << u"138 0"_s << false;
    QTest::newRow("seven digits") << u"1380013"_s << u"138 0013"_s << false;
    QTest::newRow("eight digits") << u"13800138"_s << u"138 0013 8"_s << false;
    QTest::newRow("eleven digits") << u"13800138000"_s << u"138 0013 8000"_s << true;
    QTest::newRow("pasted with +86 and dashes") << u"+86-138-0013-8000"_s << u"138 0013 8000"_s << true;
    QTest::newRow("a twelfth digit") << u"138 0013 80001"_s << u"138 0013 8000"_s << true;
    // Without a leading 86 the excess is cut from the end, leaving 12345678901, which fails on its
    // second digit.
    QTest::newRow("twelve digits not 86") << u"123456789012"_s << u"123 4567 8901"_s << false;
    // The 86 has to go before the cut to eleven digits: 13800138000123 then becomes 13800138000.
    // Cutting first would leave 86138001380.
    QTest::newRow("86 and thirteen more") << u"8613800138000123"_s << u"138 0013 8000"_s << true;
    QTest::newRow("second digit 2") << u"12800138000"_s << u"128 0013 8000"_s << false;
    QTest::newRow("second digit 0") << u"10800138000"_s << u"108 0013 8000"_s << false;
    QTest::newRow("ten digits") << u"1380013800"_s << u"138 0013 800"_s << false;
    // Only ASCII digits count. If the full-width zero were kept, the result would be 138 0001
    // 3800.
    QTest::newRow("letters and full-width digits dropped")
        << u"13a8０0013 8000x"_s << u"138 0013 8000"_s << true;
}

void TestLoginRules::phoneInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, valid);
    QCOMPARE(LoginRules::formatPhoneInput(typed), shown);
    // Formatting what is shown again changes nothing.
    QCOMPARE(LoginRules::formatPhoneInput(shown), shown);
    QCOMPARE(AuthService::isValidPhoneNumber(shown), valid);
    // The number sent has the country code and no spaces, so 138 0013 8000 becomes +8613800138000.
    if (valid)
        QCOMPARE(AuthService::formatPhoneNumber(shown), u"+86"_s + QString(shown).remove(u' '));
}

// Parameters already in the address keep their place and encoding, missing ones are appended in a
// fixed order, and a different style is overwritten where it stands.
void TestLoginRules::qrFrame_data()
{
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("frame");
    const QString base = u"https://open.weixin.qq.com/connect/qrconnect"_s;
    QTest::newRow("English") << base + u"?appid=wx1&state=s%201"_s << true
                             << base
            + u"?appid=wx1&state=s%201&login_type=jssdk&self_redirect=false&style=black&lang=en"_s;
    QTest::newRow("Chinese") << base + u"?appid=wx1"_s << false
                             << base + u"?appid=wx1&login_type=jssdk&self_redirect=false&style=black"_s;
    QTest::newRow("lang replaced in English")
        << base + u"?lang=cn&appid=wx1&style=white"_s << true
        << base + u"?lang=en&appid=wx1&style=black&login_type=jssdk&self_redirect=false"_s;
    QTest::newRow("lang kept otherwise")
        << base + u"?lang=cn&appid=wx1"_s << false
        << base + u"?lang=cn&appid=wx1&login_type=jssdk&self_redirect=false&style=black"_s;
    QTest::newRow("port, user and fragment dropped")
        << u"https://me@open.weixin.qq.com:8443/connect/qrconnect?appid=wx1#wechat_redirect"_s << false
        << base + u"?appid=wx1&login_type=jssdk&self_redirect=false&style=black"_s;
}

void TestLoginRules::qrFrame()
{
    QFETCH(QString, authorization);
    QFETCH(bool, english);
    QFETCH(QString, frame);
    // Compared fully encoded, because the default string form would show the %20 in the state as a
    // space.
    QCOMPARE(LoginRules::wechatQrFrameUrl(QUrl(authorization), english).toString(QUrl::FullyEncoded), frame);
    // No locale counts as English. Unlike the provider order, traditional Chinese is treated here
    // as Chinese.
    QVERIFY(LoginRules::qrFrameInEnglish(std::nullopt));
    QVERIFY(LoginRules::qrFrameInEnglish(QLocale(u"ja_JP"_s)));
    QVERIFY(!LoginRules::qrFrameInEnglish(QLocale(u"zh_CN"_s)));
    QVERIFY(!LoginRules::qrFrameInEnglish(QLocale(u"zh_TW"_s)));
}

void TestLoginRules::codeCells_data()
{
    QTest::addColumn<double>("available");
    QTest::addColumn<double>("cellWidth");
    QTest::addColumn<double>("fitted");
    QTest::addColumn<double>("left");
    // Six cells of 46 take 276, and half of the remaining 124 is 62 on the left.
    QTest::newRow("room to spare: centred") << 400.0 << 46.0 << 46.0 << 62.0;
    QTest::newRow("exactly six cells") << 276.0 << 46.0 << 46.0 << 0.0;
    QTest::newRow("narrower: shared equally") << 240.0 << 46.0 << 40.0 << 0.0;
    QTest::newRow("width -1: the whole width") << 300.0 << -1.0 << 50.0 << 0.0;
    QTest::newRow("nothing available") << 0.0 << 46.0 << 0.0 << 0.0;
}

void TestLoginRules::codeCells()
{
    QFETCH(double, available);
    QFETCH(double, cellWidth);
    QFETCH(double, fitted);
    QFETCH(double, left);
    // The preferred cell width comes before the available width, the reverse of the table's
    // columns.
    const auto cells = VerificationCodeLayout::layout(6, cellWidth, available, 50);
    QCOMPARE(cells.cellWidth, fitted);
    QCOMPARE(cells.left, left);
    QCOMPARE(cells.rects.size(), 6);
    for (int i = 0; i < 6; ++i) {
        // Cells touch without gaps: in the first row the third starts at 62 + 2 * 46 = 154.
        QCOMPARE(cells.rects[i].left(), left + i * fitted);
        QCOMPARE(cells.rects[i].height(), 50.0);
    }
    // The row is centred: as much room right of the last cell as left of the first.
    QCOMPARE(available - cells.rects.last().right(), left);
    QVERIFY(VerificationCodeLayout::layout(0, 46, 300, 50).rects.isEmpty());
}

void TestLoginRules::currentCell()
{
    using namespace VerificationCodeLayout;
    // The namespace must be spelled out here, since this test method has the same name and would
    // hide the function. The first argument is the number of digits entered, which is also the
    // index of the next cell to fill.
    QCOMPARE(VerificationCodeLayout::currentCell(0, 6, true), 0);
    QCOMPARE(cornersOf(0, 6), int(LeftCorners));
    QCOMPARE(VerificationCodeLayout::currentCell(5, 6, true), 5);
    QCOMPARE(cornersOf(5, 6), int(RightCorners));
    QCOMPARE(cornersOf(3, 6), int(NoCorners));
    // A lone cell is both first and last, so it gets both flags.
    QCOMPARE(cornersOf(0, 1), int(LeftCorners | RightCorners));
    QCOMPARE(VerificationCodeLayout::currentCell(6, 6, true), -1); // all filled
    QCOMPARE(VerificationCodeLayout::currentCell(2, 6, false), -1); // no focus, no highlight
}

// Runs on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestLoginRules)
#include "tst_login_rules.moc"
