/*
 * Checks how a captcha request picks between the slider and Turnstile, and when repeated failures
 * move it from one to the other. The counting rule is first tested alone through a table of steps,
 * then through the whole service, which a rig wires to the scripted screen and view factory.
 * Requests made on one rig share its failure count, so the order of requests within a test
 * matters. The token function is also run directly, to pin its log messages and its time limit.
 */
#include "captcha_fakes.h"
#include "services/captcha/captcha_failover.h"
#include "services/captcha/captcha_provider.h"
#include "services/captcha/captcha_service.h"
#include "task_wait.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Provider = CaptchaProvider;

Q_DECLARE_METATYPE(QList<int>)

class TestCaptchaFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failoverTable_data();
    void failoverTable();
    void configuredProvider_data();
    void configuredProvider();
    void sliderFirstSwitchesOnTheThirdFailure();
    void closingTheSliderKeepsTheCount();
    void turnstileFirstOpensTheSliderOnTheThirdMiss();
    void turnstileAnswers_data();
    void turnstileAnswers();
    void missingRuntimeGoesToTheSlider();
    void vanishedScreenEndsWithNone();

private:
    // The service is given the addresses of the failover and the factory, and a lambda holding
    // this, so a rig must stay where it was built. The service is declared last and is therefore
    // destroyed first, while the objects it was given still exist.
    struct Rig {
        CaptchaFailover failover;
        FakeTurnstileFactory turnstile;
        // Read through the lambda passed to the service, so a test can change it after
        // construction or between requests.
        Provider configured = Provider::ZuSliderCaptcha;
        std::shared_ptr<FakeCaptchaScreen> screen = std::make_shared<FakeCaptchaScreen>();
        std::unique_ptr<CaptchaService> service;
        Rig()
        {
            TurnstileSettings s;
            s.siteKey = TurnstileUtils::defaultSiteKey;
            // Wraps the key in angle brackets instead of translating it, so tests can see which
            // key was asked for, as in "<captcha.title>".
            Translator t {
                [](const QString &k, const QVariantMap &) -> QString { return u"<"_s + k + u">"_s; }, {}
            };
            service = std::make_unique<CaptchaService>(
                nullptr, &failover, [this] { return configured; }, &turnstile, s, t);
            // Keeps tests with a view that never answers short, since they have to wait the limit
            // out.
            service->setTurnstileTimeLimitForTests(50);
        }
        std::optional<QString> request(SliderCaptchaPresentation p = SliderCaptchaPresentation::Dialog)
        {
            return TestSupport::waitTask(service->requestCaptchaTicket(screen, p));
        }
    };
};

// Steps: 'S'/'T' a failure of the slider / Turnstile (the column says whether it switches),
// 's'/'t' a token issued by it.
void TestCaptchaFrame::failoverTable_data()
{
    QTest::addColumn<QString>("steps");
    // A '-' marks a token step, where there is no answer to compare. The string needs one
    // character per step, because it is indexed by the step number.
    QTest::addColumn<QString>("switches"); // per step: 1 when recordFailure answered true
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("lastIssued");
    // The count goes 1, 2, and the third failure answers true and sets it back to 0.
    QTest::newRow("three in a row") << u"SSS"_s << u"001"_s << 0 << QString();
    QTest::newRow("fourth starts again") << u"SSSS"_s << u"0010"_s << 1 << QString();
    // The token sets the count from 2 to 0, so the two failures after it give 1 and 2. Without the
    // reset, the first of them would switch.
    QTest::newRow("issued resets") << u"SSsSS"_s << u"00-00"_s << 2 << u"zu_slider_captcha"_s;
    // The slider's count of 2 is dropped when Turnstile fails, which starts its own count at 1
    // instead of reaching 3.
    QTest::newRow("other provider restarts at 1") << u"SST"_s << u"000"_s << 1 << QString();
    QTest::newRow("back and forth never switches") << u"STSTST"_s << u"000000"_s << 1 << QString();
    QTest::newRow("Turnstile token names it") << u"TTtS"_s << u"00-0"_s << 1 << u"turnstile"_s;
    QTest::newRow("issued keeps the counted provider") << u"SStSS"_s << u"00-00"_s << 2 << u"turnstile"_s;
}

void TestCaptchaFrame::failoverTable()
{
    QFETCH(QString, steps);
    QFETCH(QString, switches);
    QFETCH(int, count);
    QFETCH(QString, lastIssued);
    CaptchaFailover f;
    for (int i = 0; i < steps.size(); ++i) {
        const QChar s = steps.at(i);
        const Provider p = s.toLower() == u's' ? Provider::ZuSliderCaptcha : Provider::CloudflareTurnstile;
        // The letter picks the provider and its case picks the event, so 'S' records a slider
        // failure and 's' a slider token.
        if (s.isUpper())
            QCOMPARE(f.recordFailure(p), switches.at(i) == u'1');
        else
            f.recordIssued(p);
    }
    QCOMPARE(f.failureCount(), count);
    QCOMPARE(f.lastIssued() ? CaptchaProviders::wireValue(*f.lastIssued()) : QString(), lastIssued);
}

void TestCaptchaFrame::configuredProvider_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("turnstile");
    // Case and surrounding spaces do not matter. Empty and unknown values, in the rows below, fall
    // back to the slider.
    QTest::newRow("capital T, spaces") << u"  Turnstile "_s << true;
    QTest::newRow("slider with hyphens") << u"zu-slider-captcha"_s << false;
    QTest::newRow("slider") << u"slider"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("other word") << u"hcaptcha"_s << false;
}

void TestCaptchaFrame::configuredProvider()
{
    QFETCH(QString, value);
    QFETCH(bool, turnstile);
    Rig rig;
    rig.configured = CaptchaProviders::fromConfigValue(value);
    // The two providers give different tokens, so the token alone shows which one answered.
    rig.screen->ticket = u"slider-ticket"_s;
    const auto token = rig.request();
    QCOMPARE(*token, turnstile ? u"web-token"_s : u"slider-ticket"_s);
    QCOMPARE(rig.turnstile.created, turnstile ? 1 : 0);
    QCOMPARE(rig.screen->shows, turnstile ? 0 : 1);
}

void TestCaptchaFrame::sliderFirstSwitchesOnTheThirdFailure()
{
    Rig rig;
    // Two more errors than the switch needs: the third one closes the slider, and the remaining
    // two are not played.
    rig.screen->errorsPerShow = 5; // the backend is down: every reload fails
    const auto token = rig.request(SliderCaptchaPresentation::BottomSheet);
    QCOMPARE(token, std::optional<QString>(u"web-token"_s));
    QCOMPARE(rig.screen->lastPresentation, SliderCaptchaPresentation::BottomSheet);
    QCOMPARE(rig.screen->lastLabels.title, u"<captcha.title>"_s);
    QCOMPARE(rig.screen->lastLabels.dragHint, u"<captcha.dragMe>"_s);
    QCOMPARE(rig.screen->loadingShown, 1);
    // Must match the count of showings, or the loading indicator would stay on the screen after
    // the token arrives.
    QCOMPARE(rig.screen->loadingHidden, 1);
    QCOMPARE(rig.turnstile.disposed, 1);
    QCOMPARE(*rig.failover.lastIssued(), Provider::CloudflareTurnstile);
    QCOMPARE(rig.failover.failureCount(), 0);

    // The switch lasted one request: the next starts with the slider again.
    rig.screen->errorsPerShow = 0;
    rig.screen->ticket = u"slider-ticket"_s;
    QCOMPARE(*rig.request(), u"slider-ticket"_s);
    QCOMPARE(rig.screen->shows, 2);
    QCOMPARE(rig.turnstile.created, 1);
    QCOMPARE(*rig.failover.lastIssued(), Provider::ZuSliderCaptcha);
}

void TestCaptchaFrame::closingTheSliderKeepsTheCount()
{
    Rig rig;
    // Two errors stay one short of the switch. With no ticket set, the screen then closes with
    // none, and the failover keeps its count of 2 for the next request.
    rig.screen->errorsPerShow = 2;
    QVERIFY(!rig.request()); // closed after two failures
    QCOMPARE(rig.turnstile.created, 0);
    rig.screen->errorsPerShow = 1; // one more failure there is the third in a row
    QCOMPARE(*rig.request(), u"web-token"_s);
    QCOMPARE(rig.screen->shows, 2);
}

void TestCaptchaFrame::turnstileFirstOpensTheSliderOnTheThirdMiss()
{
    Rig rig;
    rig.configured = Provider::CloudflareTurnstile;
    rig.turnstile.answer = FakeTurnstileView::Answer::Never; // times out
    rig.screen->ticket = u"slider-ticket"_s;
    rig.screen->errorsPerShow = 3;
    // These two requests wait out the time limit and end with none, taking the count to 1 and then
    // 2 without opening the slider.
    QVERIFY(!rig.request());
    QVERIFY(!rig.request());
    QCOMPARE(rig.screen->shows, 0);
    // The third opens the slider at once, without failover: its errors close nothing.
    QCOMPARE(*rig.request(), u"slider-ticket"_s);
    QCOMPARE(rig.screen->shows, 1);
    QCOMPARE(rig.screen->showsWithFailover, 0);
    // The third request also tried Turnstile before it opened the slider, so three views were
    // created and, below, destroyed.
    QCOMPARE(rig.turnstile.created, 3);
    QCOMPARE(rig.turnstile.disposed, 3);
    QCOMPARE(*rig.failover.lastIssued(), Provider::ZuSliderCaptcha);
    QCOMPARE(rig.failover.failureCount(), 0);
}

void TestCaptchaFrame::turnstileAnswers_data()
{
    // The enum is carried as an int, which needs no metatype of its own, and is cast back in the
    // test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("log");
    QTest::newRow("token") << int(FakeTurnstileView::Answer::Token) << u"web-token"_s << QString();
    QTest::newRow("empty") << int(FakeTurnstileView::Answer::Empty) << QString()
                           << u"getCaptchaToken error: empty turnstile token"_s;
    QTest::newRow("error") << int(FakeTurnstileView::Answer::Error) << QString()
                           << u"getCaptchaToken turnstile error"_s;
    QTest::newRow("time out") << int(FakeTurnstileView::Answer::Never) << QString()
                              << u"getCaptchaToken turnstile timeout after 0.05s"_s;
}

void TestCaptchaFrame::turnstileAnswers()
{
    QFETCH(int, answer);
    QFETCH(QString, token);
    QFETCH(QString, log);
    FakeTurnstileFactory factory;
    factory.answer = FakeTurnstileView::Answer(answer);
    TurnstileSettings s;
    s.siteKey = u"0x7QkdRtz3MwnPbe8YuGhLc2"_s;
    if (!log.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(log));
    const auto got = TestSupport::waitTask(TurnstileUtils::getCaptchaToken(&factory, s, 50));
    // A missing token and an empty one compare equal here, so the failing rows share one expected
    // value.
    QCOMPARE(got.value_or(QString()), token);
    QCOMPARE(factory.disposed, 1);
}

void TestCaptchaFrame::missingRuntimeGoesToTheSlider()
{
    Rig rig;
    rig.configured = Provider::CloudflareTurnstile;
    rig.turnstile.available = false;
    rig.screen->ticket = u"slider-ticket"_s;
    QCOMPARE(*rig.request(), u"slider-ticket"_s);
    // The move to the slider happens on the first request, without three misses, and the user is
    // told why by a notice of 5000 ms.
    QCOMPARE(rig.screen->notices, QStringList { u"<captcha.title>|<captcha.webView2Missing>|5000"_s });
    QCOMPARE(rig.turnstile.created, 0);
}

void TestCaptchaFrame::vanishedScreenEndsWithNone()
{
    Rig rig;
    // Three errors would normally switch to Turnstile. With the screen gone, no view may be
    // created, whichever provider is configured.
    rig.screen->errorsPerShow = 3;
    rig.screen->present = false;
    QVERIFY(!rig.request());
    QCOMPARE(rig.turnstile.created, 0);
    rig.configured = Provider::CloudflareTurnstile;
    QVERIFY(!rig.request());
    QCOMPARE(rig.turnstile.created, 0);
}

// The timers and coroutines need an event loop but no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCaptchaFrame)
#include "tst_captcha_frame.moc"
