// MERLOWAVE_TEST_NEEDS_X11
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/captcha/qml_captcha_screen.h"
#include "features/captcha/slider_captcha_session.h"
#include "services/api/api_client.h"
#include "services/captcha/captcha_failover.h"
#include "services/captcha/captcha_service.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/localization/localization_service.h"
#include "shell/theme/app_theme_controller.h"
#include "shell/theme/qml_theme.h"
#include "support/test_support.h"
#include "task_wait.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// The drawn pictures, the backend's replies and the expected values all use these numbers, in
// picture pixels. The piece starts at x 6 and fits at x 200, so the right drag is 194 picture
// pixels; its left edge can reach 320 - 60 = 260 at most.
constexpr int pictureWidth = 320;
constexpr int pictureHeight = 180;
constexpr int pieceSize = 60;
constexpr int gapX = 200;
constexpr int gapY = 60;
constexpr int startX = 6;

// Returns the PNG as base64 text, ready to be put into the JSON reply. The format is named because
// a buffer has no file suffix to take it from.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}

// A background with a darkened gap and the piece cut from where the gap is.
std::pair<QByteArray, QByteArray> makePuzzle()
{
    QImage background(pictureWidth, pictureHeight, QImage::Format_ARGB32);
    QPainter p(&background);
    QLinearGradient g(0, 0, pictureWidth, pictureHeight);
    g.setColorAt(0, QColor(0x2e, 0x86, 0xab));
    g.setColorAt(1, QColor(0xf2, 0xa5, 0x41));
    p.fillRect(background.rect(), g);
    // Twelve half-transparent circles give the picture some detail. Positions and colours come
    // from the index alone, so each run draws the same picture; the radii cycle through 18, 24 and
    // 30.
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv((i * 37) % 360, 120, 230, 160));
        p.setPen(Qt::NoPen);
        p.drawEllipse(
            QPointF((i * 53) % pictureWidth, (i * 29) % pictureHeight), 18 + i % 3 * 6, 18 + i % 3 * 6);
    }
    // An image can have only one active painter, so this one ends before the gap is painted on the
    // same background.
    p.end();
    QImage piece(pieceSize, pieceSize, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Clearing it keeps the corners outside the rounded shape
    // transparent.
    piece.fill(Qt::transparent);
    QPainter pp(&piece);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(4, 4, pieceSize - 8, pieceSize - 8), 8, 8);
    pp.setClipPath(shape);
    // The piece is copied before the gap is darkened below; in the other order it would carry the
    // dark overlay itself.
    pp.drawImage(0, 0, background.copy(gapX, gapY, pieceSize, pieceSize));
    pp.end();
    QPainter gap(&background);
    // The clip path of the piece, moved to the gap, so hole and piece have the same outline. With
    // the inset of 4 the hole runs from x 204 to 256.
    gap.setClipPath(shape.translated(gapX, gapY));
    gap.fillRect(QRect(gapX, gapY, pieceSize, pieceSize), QColor(0, 0, 0, 130));
    gap.end();
    return { png(background), png(piece) };
}

// Satisfies the API client's need for a token source without a sign-in. Neither coroutine waits
// for anything.
class AnyTokens final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override { co_return QString(); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QString(); }
};

} // namespace

class TestSliderCaptchaView : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Each object is declared after the ones it is given pointers to, so the reverse order of
    // destruction takes the captcha service down before the failover and the API client, and the
    // page before the window.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<AppThemeController> m_theme;
    // Owned by this test object as its QObject parent, not by a smart pointer.
    LocalizationService *m_localization = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<FakeBackend> m_backend;
    AnyTokens m_tokens;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<CaptchaFailover> m_failover;
    std::unique_ptr<CaptchaService> m_service;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_page;
    // Counts the puzzles handed out, and so numbers their tokens. It is atomic so that the
    // backend's handler may count on another thread than the one the test reads it from.
    std::atomic<int> m_generated { 0 };

    // Shows a bare page item in a new window and returns false when the item cannot be created or
    // the window is not exposed. The app's metrics get the size first, so the layout is judged by
    // the same size as the window.
    bool openWindow(QSize size)
    {
        m_app->metrics()->setSize(size);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nItem { objectName: \"page\" }", QUrl(u"qrc:/tests/Page.qml"_s));
        m_page.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_page)
            return false;
        // This sets only the visual parent. The item still belongs to m_page, which is why
        // cleanup() resets it before the window.
        m_page->setParentItem(m_window->contentItem());
        m_page->setSize(size);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // There may be no session at first, so it is tested before its phase. Returns null after 10 s
    // without a ready puzzle; otherwise the pointer belongs to the screen.
    SliderCaptchaSession *waitForPuzzle(QmlCaptchaScreen &screen)
    {
        if (!QTest::qWaitFor(
                [&] { return screen.currentSession() && screen.currentSession()->phase() == u"ready"_s; },
                10000))
            return nullptr;
        QTest::qWait(50); // let the popup finish its first layout
        return screen.currentSession();
    }

    // Searches the page's QObject children at all depths and gives null when the name is not
    // there.
    QQuickItem *item(const char *name) const
    {
        return m_page->findChild<QQuickItem *>(QString::fromLatin1(name));
    }

    // A real drag with the mouse: press on the piece, 50 moves to the target, release.
    void dragPieceBy(double dx)
    {
        QQuickItem *piece = item("slider-captcha-puzzle-piece");
        QVERIFY(piece);
        // The distance is in window pixels from the piece's centre, so a caller that aims at a
        // place in the picture has to multiply by the puzzle's scale.
        const QPointF from = piece->mapToScene(QPointF(piece->width() / 2, piece->height() / 2));
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from.toPoint());
        // The y offset goes 0, 1, -1 in turn, so the path wavers by a pixel instead of being a
        // straight line. For 40 pixels each step is 0.8, rounded to whole pixels.
        for (int i = 1; i <= 50; ++i)
            QTest::mouseMove(m_window.get(), (from + QPointF(dx * i / 50.0, i % 3 - 1)).toPoint(), 2);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, (from + QPointF(dx, 0)).toPoint());
    }

    // Does nothing unless MERLOWAVE_SHOT_DIR is set, so a normal run neither waits nor writes
    // files.
    void saveShot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("MERLOWAVE_SHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::qWait(300);
        m_window->grabWindow().save(dir + u'/' + name + u".png"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Starts from an empty locator. The localization is registered before the app and the
        // engine are created, and with a fixed locale, so the texts do not depend on the machine's
        // language.
        ServiceLocator::instance().resetForTests();
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_appRoot.path()));
        m_localization = new LocalizationService(m_store.get(), this);
        m_localization->init();
        m_localization->setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        ServiceLocator::instance().put<LocalizationService>(m_localization);
        LocalizationService::setInstance(m_localization);
        m_app = std::make_unique<MerlowaveApp>(m_store.get(), nullptr);
        m_theme = std::make_unique<AppThemeController>(m_store.get());
        QmlTheme::instance()->setController(m_theme.get());
        m_engine = std::make_unique<QQmlEngine>();
        m_app->registerWithQml(m_engine.get());

        const auto [background, piece] = makePuzzle();
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        // The handler below keeps its own copies, because it is called long after this function
        // has returned.
        const std::string bg = background.toStdString();
        const std::string pc = piece.toStdString();
        m_backend->on(
            "POST", "/api/v1/captcha/slider/generate", [this, bg, pc](const FakeBackend::Request &) {
                // Incremented before use, so the first puzzle is p1. The token comes back in the
                // verify request and in the ticket, which shows which puzzle was solved.
                const QString token = u"p%1"_s.arg(++m_generated);
                return Reply::envelope(
                    QJsonObject { { u"token"_s, token }, { u"background"_s, QString::fromStdString(bg) },
                        { u"slider"_s, QString::fromStdString(pc) }, { u"start_x"_s, startX },
                        { u"start_y"_s, gapY }, { u"width"_s, pictureWidth }, { u"height"_s, pictureHeight },
                        { u"slider_size"_s, pieceSize }, { u"expires_in"_s, 120 } });
            });
        m_backend->on("POST", "/api/v1/captcha/slider/verify", [](const FakeBackend::Request &req) {
            const QJsonObject body = req.json();
            const int x = body.value(u"x"_s).toInt();
            // Accepts x from 196 to 204, provided the trail has at least two points. A piece
            // dropped at 260 is 60 pixels off and fails.
            const bool pass = std::abs(x - gapX) <= 4 && body.value(u"trail"_s).toArray().size() >= 2;
            QJsonObject data { { u"pass"_s, pass },
                { u"ticket"_s,
                    pass ? QJsonValue(u"tk-"_s + body.value(u"token"_s).toString()) : QJsonValue() },
                { u"reason"_s, pass ? QJsonValue() : QJsonValue(u"mismatch"_s) } };
            // A wrong answer comes as an error reply that still carries the data with pass and
            // reason, so the client has to read the body of a failed request too.
            return pass ? Reply::envelope(data) : Reply::envelope(data, 40001, u"wrong"_s, 400);
        });
        m_api = std::make_unique<ApiClient>(
            QUrl(m_backend->baseUrl()), [] { return u"open"_s; }, [] { return HeaderList {}; }, &m_tokens);
        m_failover = std::make_unique<CaptchaFailover>();
        // The provider function gives the slider each time, so a switch to another provider would
        // not come from this choice.
        m_service = std::make_unique<CaptchaService>(
            m_api.get(), m_failover.get(), [] { return CaptchaProvider::ZuSliderCaptcha; }, nullptr,
            TurnstileSettings {}, m_localization->translator());
        m_service->init();
    }
    // Clearing the requests lets each test count its verify calls from 0. The puzzle counter is
    // not reset here.
    void cleanup()
    {
        m_page.reset();
        m_window.reset();
        m_backend->clearRequests();
    }
    // The service holds a pointer to the API client and the client talks to the backend, so they
    // are taken down in that order.
    void cleanupTestCase()
    {
        m_service.reset();
        m_api.reset();
        m_backend->stop();
    }

    // Qt Test runs the slots in the order of declaration. dragPassesAtTheGap() expects token p2
    // for its second puzzle, which holds because no test before it asks for one; a test that does
    // so has to come after it.
    void layoutRules_data();
    void layoutRules();
    void dragPassesAtTheGap();
    void threeWrongAnswersThenANewPuzzle();
    void screenshots_data();
    void screenshots();
};

void TestSliderCaptchaView::layoutRules_data()
{
    QTest::addColumn<double>("available");
    QTest::addColumn<double>("outer");
    QTest::addColumn<double>("puzzle");
    // The outer width is the available one up to 420, and the puzzle is 32 narrower but never
    // negative: 300 gives 268, 1000 is cut to 420 and gives 388. An available width of 0 means
    // unbounded and falls back to 320, and 20 - 32 ends at 0.
    QTest::newRow("dialog content 300") << 300.0 << 300.0 << 268.0;
    QTest::newRow("dialog content 1000") << 1000.0 << 420.0 << 388.0;
    QTest::newRow("unbounded sheet") << 0.0 << 320.0 << 288.0;
    QTest::newRow("narrower than the margins") << 20.0 << 20.0 << 0.0;
}

void TestSliderCaptchaView::layoutRules()
{
    QFETCH(double, available);
    QFETCH(double, outer);
    QFETCH(double, puzzle);
    // 320 is the width used when none is given, 420 the upper limit.
    const double o = SliderPuzzleLayout::outerWidth(available, 320, 420);
    QCOMPARE(o, outer);
    QCOMPARE(SliderPuzzleLayout::puzzleWidth(o), puzzle);

    SliderChallenge c;
    c.width = 320;
    c.height = 180;
    c.sliderSize = 60;
    // Top-left corner: the pill's left edge is 0, below the piece.
    auto l = SliderPuzzleLayout::compute(320, c, { 0, 0 });
    // The pill is 96 wide and the piece 60, so centred it would start at (60 - 96) / 2 = -18; it
    // is held at 0. Below the piece it starts 4 under the lower edge, at 60 + 4 = 64.
    QCOMPARE(l.pill.x(), 0.0);
    QCOMPARE(l.pill.y(), 64.0);
    // Bottom edge: the pill stands above the piece.
    l = SliderPuzzleLayout::compute(320, c, { 100, 120 });
    // The piece ends at 120 + 60 = 180, the bottom of the area, so a pill below it would start
    // outside at 184. It goes above instead, 30 higher than the piece's top.
    QCOMPARE(l.pill.y(), 90.0);
    QCOMPARE(l.pill.x(), (60 - 96) / 2.0 + 100);
    // Right edge: kept inside the area.
    l = SliderPuzzleLayout::compute(160, c, { 260, 0 });
    // Half the picture's width gives scale 0.5 and a height of 90. The pill itself is not scaled:
    // it stays 96 wide, so its left edge can go no further than 160 - 96 = 64.
    QCOMPARE(l.scale, 0.5);
    QCOMPARE(l.pill.x(), 160.0 - 96);
    QCOMPARE(l.areaHeight, 90.0);
    // Halves go away from zero on both sides. Adding 0.5 and rounding down would turn -2.5 into
    // -2.
    QCOMPARE(SliderCaptchaSession::roundPixel(2.5), 3);
    QCOMPARE(SliderCaptchaSession::roundPixel(-2.5), -3);
    QCOMPARE(SliderCaptchaSession::roundPixel(2.49), 2);
}

// One request lives through a wrong answer and a right one: the first drop costs puzzle p1, the
// dialog loads p2, and the ticket belongs to that one.
void TestSliderCaptchaView::dragPassesAtTheGap()
{
    QVERIFY(openWindow({ 1280, 800 }));
    auto screen = std::make_shared<QmlCaptchaScreen>(m_page.get(), m_service.get());
    // Only started here, since the ticket comes after the drags below; waiting for it now would
    // block them.
    auto ticket
        = TestSupport::startTask(m_service->requestCaptchaTicket(screen, SliderCaptchaPresentation::Dialog));
    SliderCaptchaSession *session = waitForPuzzle(*screen);
    QVERIFY(session);
    QVERIFY(m_page->findChild<QObject *>(u"slider-captcha-dialog"_s));
    QCOMPARE(session->outerWidth(), 420.0);
    QVERIFY(item("slider-captcha-drag-me-tip"));

    // Dragging far past the right edge leaves the piece at width - sliderSize.
    dragPieceBy(600);
    QTRY_COMPARE(m_backend->requestCount("POST", "/api/v1/captcha/slider/verify"), 1);
    // The puzzle is 388 wide, a scale of 1.2125, so 600 window pixels are about 495 in the
    // picture. From 6 that would end near 501, and it is held at 260.
    QCOMPARE(m_backend->lastRequest().json().value(u"x"_s).toInt(), pictureWidth - pieceSize);
    // The next puzzle has to be ready before the second drag. The session is asked for again each
    // time, as it may be absent in between.
    QVERIFY(QTest::qWaitFor(
        [&] { return screen->currentSession() && screen->currentSession()->phase() == u"ready"_s; }, 5000));
    QTest::qWait(50);

    // Turns picture pixels into window pixels: 194 * 1.2125 is about 235.
    const double scale = screen->currentSession()->puzzleWidth() / pictureWidth;
    dragPieceBy((gapX - startX) * scale);
    QTRY_VERIFY_WITH_TIMEOUT(ticket->done, 10000);
    // If the request ended without a ticket, value_or makes this a readable mismatch instead of an
    // access to an empty optional.
    QCOMPARE(ticket->value->value_or(QString()), u"tk-p2"_s);
    const auto verify = m_backend->requests("POST", "/api/v1/captcha/slider/verify");
    QCOMPARE(int(verify.size()), 2);
    const QJsonObject body = verify.back().json();
    const QJsonArray trail = body.value(u"trail"_s).toArray();
    // The 50 moves are not all sent; the trail has 31 points. Its first is at time 0 in the start
    // position and its last equals the submitted x, so thinning must keep both ends.
    QCOMPARE(trail.size(), 31);
    QCOMPARE(trail.first().toObject().value(u"t"_s).toInt(), 0);
    QCOMPARE(trail.first().toObject().value(u"x"_s).toInt(), startX);
    QCOMPARE(trail.last().toObject().value(u"x"_s).toInt(), body.value(u"x"_s).toInt());
    // Closer than the 4 pixels the backend allows, which leaves room only for rounding to whole
    // window and picture pixels.
    QVERIFY(std::abs(body.value(u"x"_s).toInt() - gapX) <= 2);
    QCOMPARE(body.value(u"token"_s).toString(), u"p2"_s);
    QCOMPARE(*m_failover->lastIssued(), CaptchaProvider::ZuSliderCaptcha);
    // The popup may still be closing when the ticket arrives, so its disappearance is waited for.
    QTRY_VERIFY(!m_page->findChild<QObject *>(u"slider-captcha-dialog"_s));
}

void TestSliderCaptchaView::threeWrongAnswersThenANewPuzzle()
{
    QVERIFY(openWindow({ 800, 900 }));
    auto screen = std::make_shared<QmlCaptchaScreen>(m_page.get(), m_service.get());
    auto ticket = TestSupport::startTask(
        m_service->requestCaptchaTicket(screen, SliderCaptchaPresentation::BottomSheet));
    SliderCaptchaSession *session = waitForPuzzle(*screen);
    QVERIFY(session);
    QVERIFY(m_page->findChild<QObject *>(u"slider-captcha-sheet"_s));
    QStringList phases;
    // The signal also comes for changes other than the phase, so a phase is recorded only when it
    // differs from the last one.
    connect(session, &SliderCaptchaSession::changed, this, [&phases, session] {
        if (phases.isEmpty() || phases.last() != session->phase())
            phases << session->phase();
    });
    for (int i = 0; i < 3; ++i) {
        // 40 window pixels leave the piece far to the left of 196, so each of the three answers is
        // wrong.
        dragPieceBy(40);
        // The phase is also ready before the drop, so the request has to be seen first; otherwise
        // the wait below could end at once on the old puzzle.
        QTRY_COMPARE(m_backend->requestCount("POST", "/api/v1/captcha/slider/verify"), i + 1);
        QVERIFY(QTest::qWaitFor([&] { return session->phase() == u"ready"_s && m_generated > 0; }, 5000));
        QTest::qWait(50);
    }
    // Four phases for each of the three answers. The third one gives failedTooMany instead of
    // failed, and each is followed by a newly loaded puzzle in the same session.
    QCOMPARE(phases,
        (QStringList { u"verifying"_s, u"failed"_s, u"loading"_s, u"ready"_s, u"verifying"_s, u"failed"_s,
            u"loading"_s, u"ready"_s, u"verifying"_s, u"failedTooMany"_s, u"loading"_s, u"ready"_s }));
    // The count starts again from 0 with the puzzle that follows the third wrong answer.
    QCOMPARE(session->controller()->wrongAnswers(), 0);

    // The close button ends it with none; no switch to the other provider.
    QQuickItem *close = item("slider-captcha-close");
    QVERIFY(close);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, close->mapToScene(QPointF(22, 22)).toPoint());
    QTRY_VERIFY(ticket->done);
    // The task has finished with a result, and that result is an empty optional: closed by the
    // user, no ticket.
    QVERIFY(!*ticket->value);
    // Neither the wrong answers nor the closing count as a failure of the provider.
    QCOMPARE(m_failover->failureCount(), 0);
}

void TestSliderCaptchaView::screenshots_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("lang");
    // Each window size comes once light and once dark, and the three languages are spread over the
    // four rows.
    QTest::newRow("1280x800 light en") << QSize(1280, 800) << u"light"_s << u"en_US"_s;
    QTest::newRow("1280x800 dark zh") << QSize(1280, 800) << u"dark"_s << u"zh_CN"_s;
    QTest::newRow("800x900 light ja") << QSize(800, 900) << u"light"_s << u"ja_JP"_s;
    QTest::newRow("800x900 dark en") << QSize(800, 900) << u"dark"_s << u"en_US"_s;
}

// The dialog on wide windows and the sheet on compact ones, in both themes; saved as PNGs
// when MERLOWAVE_SHOT_DIR is set.
void TestSliderCaptchaView::screenshots()
{
    QFETCH(QSize, size);
    QFETCH(QString, mode);
    QFETCH(QString, lang);
    m_theme->setThemeModeByName(mode);
    m_localization->setCurrentLocale(QLocale(lang));
    QVERIFY(openWindow(size));
    // The size decides between dialog and sheet by the app's own layout rule, so the rows need no
    // column for it.
    const auto presentation = AdaptiveLayout::isWideLayout(QSizeF(size))
        ? SliderCaptchaPresentation::Dialog
        : SliderCaptchaPresentation::BottomSheet;
    auto screen = std::make_shared<QmlCaptchaScreen>(m_page.get(), m_service.get());
    auto ticket = TestSupport::startTask(m_service->requestCaptchaTicket(screen, presentation));
    SliderCaptchaSession *session = waitForPuzzle(*screen);
    QVERIFY(session);
    // The expected title is translated under the row's locale, so a session that kept the earlier
    // language would fail here.
    QCOMPARE(session->title(), m_localization->translate(u"captcha.title"_s));
    saveShot(u"slider-captcha-%1x%2-%3-%4"_s.arg(size.width()).arg(size.height()).arg(mode, lang));
    // Ends the pending request, so its task is finished before the screen and the window go away.
    session->cancel();
    QTRY_VERIFY(ticket->done);
    // Back to the locale set in initTestCase(), which the rows share.
    m_localization->setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

QTEST_MAIN(TestSliderCaptchaView)
#include "tst_slider_captcha_view.moc"
