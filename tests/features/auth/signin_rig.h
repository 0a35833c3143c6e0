/*
 * Runs the real sign-in stack against a local server and gets a test through its captcha. start()
 * writes the demo files, loads them into the routes, starts the server, builds the client side
 * from the bottom up and puts the controller and captcha service into the ServiceLocator; stop()
 * takes them out again and unwinds the stack before the server goes. The picture constants feed
 * the drawn gap, the answer in captcha.json and the drag in solvePuzzle(), so all three stay in
 * step.
 */
#pragma once

// The sign-in screens over the demo backend in this process: a FakeBackend with the fake auth
// service and the demo's routes (its slider puzzle, its accounts, the printed one-time code),
// the real auth client, gateway, sign-in controller and captcha service, registered for the
// screens; plus the real mouse drag that solves the puzzle.
#include "app/service_locator.h"
#include "auth_client/gotrue_client.h"
#include "demo_routes.h"
#include "fake_auth_server.h"
#include "fake_backend.h"
#include "features/auth/account_screens.h"
#include "features/captcha/slider_captcha_session.h"
#include "services/api/api_client.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_service.h"
#include "services/captcha/captcha_failover.h"
#include "services/captcha/captcha_service.h"
#include "services/storage/preferences_store.h"
#include "utils/clock.h"
#include "utils/translator.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>

namespace SigninRig {

inline constexpr int pictureWidth = 320;
inline constexpr int pictureHeight = 180;
inline constexpr int pieceSize = 60;
// Left and top edge of the gap in picture pixels. With a piece of 60 it covers x 200 to 260 and y
// 60 to 120, which must stay inside the 320 by 180 picture.
inline constexpr int gapX = 200;
inline constexpr int gapY = 60;

// The demo folder's sign-in part: the puzzle (a picture with a darkened gap and its piece) and
// the accounts, in the shapes demo/make_demo.py writes.
inline void writeDemoFolder(const QString &dir)
{
    QImage background(pictureWidth, pictureHeight, QImage::Format_ARGB32);
    QPainter p(&background);
    QLinearGradient g(0, 0, pictureWidth, pictureHeight);
    g.setColorAt(0, QColor(0x2e, 0x86, 0xab));
    g.setColorAt(1, QColor(0xf2, 0xa5, 0x41));
    p.fillRect(background.rect(), g);
    // An image takes one painter at a time, so this one must end before the gap is painted on the
    // same background.
    p.end();
    QImage piece(pieceSize, pieceSize, QImage::Format_ARGB32);
    piece.fill(Qt::transparent);
    QPainter pp(&piece);
    QPainterPath shape;
    // A margin of 4 on each side leaves a 52 by 52 rounded square; the rim of the piece stays
    // transparent.
    shape.addRoundedRect(QRectF(4, 4, pieceSize - 8, pieceSize - 8), 8, 8);
    pp.setClipPath(shape);
    // The piece is cut out before the gap is darkened. In the other order it would carry the gap's
    // shade.
    pp.drawImage(0, 0, background.copy(gapX, gapY, pieceSize, pieceSize));
    pp.end();
    QPainter gap(&background);
    // The same outline, moved by (200, 60), so the dark area has exactly the shape of the piece.
    gap.setClipPath(shape.translated(gapX, gapY));
    gap.fillRect(QRect(gapX, gapY, pieceSize, pieceSize), QColor(0, 0, 0, 130));
    gap.end();
    // QImage::save() does not create folders, so this one has to exist first.
    QDir(dir).mkpath(QStringLiteral("captcha"));
    background.save(QDir(dir).filePath(QStringLiteral("captcha/bg.png")));
    piece.save(QDir(dir).filePath(QStringLiteral("captcha/piece.png")));
    const auto write = [&dir](const char *name, const QByteArray &text) {
        QFile f(QDir(dir).filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    };
    write("captcha.json",
        QStringLiteral(R"({"puzzles": [{"background": "captcha/bg.png", "slider": "captcha/piece.png",
            "x": %1, "y": %2, "width": %3, "height": %4, "slider_size": %5}]})")
            .arg(gapX)
            .arg(gapY)
            .arg(pictureWidth)
            .arg(pictureHeight)
            .arg(pieceSize)
            .toUtf8());
    write("accounts.json",
        R"({"password_account": {"phone": "+8613800000000", "password": "merlowave-demo"},
            "unconfirmed_account": {"phone": "+8613700000000", "password": "merlowave-demo"},
            "send_fails_phone": "+8613900000000",
            "browser_sign_in": {"apple": "identity_already_exists"}})");
}

// Gives the captcha's ApiClient an empty token, first and refreshed alike, so loading a puzzle
// does not depend on anyone being signed in.
class NoTokens final : public AccessTokenSource {
public:
    QCoro::Task<QString> accessToken() override { co_return QString(); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QString(); }
};

// Members are destroyed in reverse order, so the users of a raw pointer go before its target, and
// the server and folder outlast the client side. stop() is still needed, because the locator keeps
// plain pointers that the destructor does not clear.
struct Rig {
    QTemporaryDir dir;
    FakeBackend backend;
    std::unique_ptr<FakeAuthServer> auth;
    DemoRoutes routes;
    std::mutex printMutex;
    QStringList printed;
    QNetworkAccessManager network;
    std::unique_ptr<PreferencesStore> prefs;
    SystemClock clock;
    std::unique_ptr<GoTrueClient> client;
    std::unique_ptr<SupabaseAuthGateway> gateway;
    std::unique_ptr<AuthService> service;
    std::unique_ptr<AuthController> controller;
    NoTokens tokens;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<CaptchaFailover> failover;
    std::unique_ptr<CaptchaService> captcha;

    bool start(const Translator &translate)
    {
        writeDemoFolder(dir.path());
        auth = std::make_unique<FakeAuthServer>(backend);
        std::string error;
        // The server starts only if the demo folder loads. Any false return comes before the
        // locator is touched, so a failed start registers nothing.
        if (!routes.load(dir.path().toStdString(), &error) || !backend.start())
            return false;
        if (!routes.install(
                backend, *auth,
                [this](const std::string &line) {
                    // The routes append here while lastCode() may be reading, so both take
                    // printMutex.
                    std::lock_guard lock(printMutex);
                    printed << QString::fromStdString(line);
                },
                &error))
            return false;
        // Kept in the temporary folder, so nothing saved by one rig reaches the next or the user's
        // own settings.
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
        GoTrueClient::Options o;
        o.authOrigin = QUrl(backend.baseUrl());
        o.anonKey = QStringLiteral("anon");
        o.network = &network;
        o.preferences = prefs.get();
        o.clock = &clock;
        o.backoffUnitMs = 10;
        o.autoRefresh = false;
        client = std::make_unique<GoTrueClient>(o);
        gateway = std::make_unique<SupabaseAuthGateway>(
            client.get(), [] { return std::optional<QString>(QStringLiteral("zu_slider_captcha")); });
        service = std::make_unique<AuthService>(gateway.get());
        // The controller keeps its callback after start() returns, so the callback holds its own
        // copy of the translator.
        Translator t = translate;
        controller
            = std::make_unique<AuthController>(service.get(), [t](const QString &key) { return t(key); });
        api = std::make_unique<ApiClient>(
            QUrl(backend.baseUrl()), [] { return QStringLiteral("open"); }, [] { return HeaderList {}; },
            &tokens);
        failover = std::make_unique<CaptchaFailover>();
        // The gateway's callback and this one both name the slider captcha, so the puzzle shown
        // and the provider used at sign-in agree.
        captcha = std::make_unique<CaptchaService>(
            api.get(), failover.get(), [] { return CaptchaProvider::ZuSliderCaptcha; }, nullptr,
            TurnstileSettings {}, translate);
        captcha->init();
        auto &locator = ServiceLocator::instance();
        locator.put<AuthController>(controller.get());
        locator.put<CaptchaService>(captcha.get());
        return true;
    }

    // The sign-in screens over this rig's services, as the graph builds them (installed by the
    // caller); `social` adds browser sign-in.
    std::unique_ptr<AccountScreens> screens(
        const Translator &translate, SocialAuthService *social = nullptr) const
    {
        // The inputs are plain pointers into this rig, so the returned screens must be gone before
        // stop() destroys the services.
        AccountScreens::Inputs in;
        in.auth = controller.get();
        in.social = social;
        in.captcha = captcha.get();
        in.translate = translate;
        return std::make_unique<AccountScreens>(std::move(in));
    }

    void stop()
    {
        auto &locator = ServiceLocator::instance();
        // Clears an entry only while it is still this rig's, so a rig registered later keeps its
        // own.
        if (locator.find<AuthController>() == controller.get())
            locator.put<AuthController>(nullptr);
        if (locator.find<CaptchaService>() == captcha.get())
            locator.put<CaptchaService>(nullptr);
        // From the top of the stack down: the captcha service uses the api, and the controller
        // reaches the client through the service and gateway.
        captcha.reset();
        api.reset();
        controller.reset();
        service.reset();
        gateway.reset();
        client.reset();
        // Drops idle keep-alive connections while the server is still there to see them close.
        network.clearConnectionCache();
        backend.stop();
    }

    // The code the demo printed for its last request, or empty.
    QString lastCode()
    {
        std::lock_guard lock(printMutex);
        // Searches from the newest line, so after a resend the later code wins. section() keeps
        // what follows the first ": ", so "one-time code for X: 123456" gives "123456".
        for (auto it = printed.crbegin(); it != printed.crend(); ++it)
            if (it->startsWith(QStringLiteral("one-time code for ")))
                return it->section(QStringLiteral(": "), 1);
        return {};
    }
};

// Solves the open puzzle with a real drag: press on the piece, move to the gap, release. A drag
// that misses (a busy machine moves the pointer late) gets the next puzzle, up to three times.
inline bool solvePuzzle(QQuickWindow *window, QQuickItem *page)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Turns null when the session is deleted, which is how a popup that closed after a pass is
        // noticed below.
        QPointer<SliderCaptchaSession> session;
        QQuickItem *piece = nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                // Looked up again on each poll, because the popup may appear late and comes as
                // either a dialog or a sheet. The ready phase and a width above zero mean the
                // piece can be grabbed.
                QObject *popup = nullptr;
                for (QObject *o : page->findChildren<QObject *>())
                    if (o->objectName() == QStringLiteral("slider-captcha-dialog")
                        || o->objectName() == QStringLiteral("slider-captcha-sheet"))
                        popup = o;
                session = popup ? popup->property("session").value<SliderCaptchaSession *>() : nullptr;
                piece = page->findChild<QQuickItem *>(QStringLiteral("slider-captcha-puzzle-piece"));
                return session && piece && session->phase() == QStringLiteral("ready") && piece->width() > 0;
            },
            15000);
        if (!ready)
            return false;
        // Until the popup has come in and stopped moving.
        QPointF last(-1e9, -1e9);
        // Two equal positions 40 ms apart count as standing still, with about two seconds at most.
        // The far-off start value keeps the first round from matching.
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(40);
            const QPointF now = piece->mapToScene(QPointF(0, 0));
            if (now == last)
                break;
            last = now;
        }
        // Scales the gap from picture pixels to the shown size: a puzzle 400 wide gives 200 * 400
        // / 320 = 250. The drag is measured from the left edge, where the piece starts.
        const double dx = gapX * session->puzzleWidth() / pictureWidth;
        const QPointF from = piece->mapToScene(QPointF(piece->width() / 2, piece->height() / 2));
        QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
        // Forty small moves instead of one jump, with y wobbling by 0, 1, -1 pixels. At i = 40 the
        // wobble is 0 and x is the full dx, so the last move ends on the release point.
        for (int i = 1; i <= 40; ++i)
            QTest::mouseMove(window, (from + QPointF(dx * i / 40.0, (i % 3) - 1)).toPoint(), 4);
        QTest::mouseRelease(window, Qt::LeftButton, {}, (from + QPointF(dx, 0)).toPoint(), 4);
        // Passed (the popup goes) or missed (the next puzzle comes); either is checked below.
        (void)QTest::qWaitFor(
            [&] {
                return !session || session->phase() == QStringLiteral("passed")
                    || session->phase() == QStringLiteral("failed");
            },
            10000);
        // A vanished session counts as a pass. A failed phase, or no result within ten seconds,
        // goes on to the next attempt.
        if (!session || session->phase() == QStringLiteral("passed"))
            return true;
    }
    return false;
}

} // namespace SigninRig
