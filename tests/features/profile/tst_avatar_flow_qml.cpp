// MERLOWAVE_TEST_NEEDS_X11
// The avatar flow under real input: a built-in avatar chosen by cell and skin, and a picture
// dragged and zoomed in the cropper, Done, saved and uploaded; each time the Settings tab's
// account card shows the new picture.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/profile/avatar_edit_controller.h"
#include "features/profile/profile_controller.h"
#include "features/profile/profile_screens.h"
#include "features/profile/square_image_cropper.h"
#include "features/settings/settings_screens.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/api/api_test_fixture.h"
#include "services/api/user_api.h"
#include "services/language/language_settings_service.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/theme/app_theme_controller.h"
#include "shell/theme/qml_theme.h"
#include "signed_in_auth.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QLineF>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

// The layers fill the same area: the settings tab below, the navigator's pages over it, notices on
// top. init() pushes one base route, so at depth 1 the tab still shows; the avatar page makes it 2
// and hides the tab until it closes.
static const char *fixture = R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Pane {
    padding: 0
    // Hidden under pages, as the shell is: pointer handlers below an accepted press still see it.
    SettingsTab { anchors.fill: parent; visible: App.navigator.depth <= 1 }
    NavigatorView {
        anchors.fill: parent
        navigator: App.navigator
    }
    NoticeOverlay { anchors.fill: parent }
}
)";

namespace {
class AvatarGateway : public StaticAuthGateway {
public:
    QCoro::Task<AuthSessionPtr> updateAvatarUrl(QString url) override
    {
        // A copy is changed, not the current session itself, because holders of the shared pointer
        // would otherwise see their session alter without a publish. The dereference needs a
        // session to exist, which initTestCase() provides.
        auto s = std::make_shared<AuthSession>(*currentSession());
        s->avatarUrl = url;
        publish(s);
        co_return s;
    }
};

// Draws a picture with a red left half and a blue right half, so one pixel tells which part was
// framed. With an odd width the extra column is blue.
QByteArray halvesPng(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}
} // namespace

// Holds one application, one signed-in session and one set of controllers for the whole run, so a
// saved avatar carries over to the next test; the window and the routes are made anew each time.
// Members are destroyed from last to first: the window goes before the controllers, and those
// before the gateway and API fixture they point into. Keep that order when adding one.
class TestAvatarFlowQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<SettingsScreens> m_settingsScreens;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AppThemeController> m_theme;
    std::unique_ptr<LocalizationController> m_locale;
    std::unique_ptr<LanguageSettingsService> m_language;
    ApiTest::Fixture m_api;
    std::unique_ptr<UserApi> m_userApi;
    AvatarGateway m_gateway;
    std::unique_ptr<AuthService> m_service;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<ProfileController> m_profile;
    std::unique_ptr<ProfileScreens> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    QPoint centreOf(QQuickItem *i) const
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i));
    }
    // Pages and pickers move while they open, and a click aimed at a moving item could land where
    // it no longer is, so tests wait here first.
    void settle(QQuickItem *i) { TestSupport::waitUntilStill(i); }
    // Returns null if the page has not appeared within 5 seconds. It waits with qWaitFor because
    // the QVERIFY macros return without a value and so cannot be used in a function that returns a
    // pointer.
    QQuickItem *openAvatarPage()
    {
        AppNav::pushModal(u"/settings/profile/avatar"_s);
        if (!QTest::qWaitFor([&] { return item(u"avatar-edit-page"_s) != nullptr; }, 5000))
            return nullptr;
        settle(item(u"avatar-edit-page"_s));
        return item(u"avatar-edit-page"_s);
    }
    // An empty string stands for no shown card, so a polling comparison goes on until the card is
    // back with the wanted picture.
    QString accountCardSource() const
    {
        QQuickItem *card = item(u"settings-account-avatar"_s);
        return card ? card->property("shownSource").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        auto &locator = ServiceLocator::instance();
        m_theme = std::make_unique<AppThemeController>(m_store.get());
        locator.put<AppThemeController>(m_theme.get());
        QmlTheme::instance()->setController(m_theme.get());
        m_locale = std::make_unique<LocalizationController>(
            locator.find<LocalizationService>(), [] { return QString(); });
        m_locale->setLocale(u"en_US"_s);
        locator.put<LocalizationController>(m_locale.get());
        m_language = std::make_unique<LanguageSettingsService>(m_store.get(), [] { return u"en_US"_s; });
        locator.put<LanguageSettingsService>(m_language.get());

        QVERIFY(m_api.start());
        m_userApi = std::make_unique<UserApi>(m_api.client.get());
        m_service = std::make_unique<AuthService>(&m_gateway);
        m_auth = std::make_unique<AuthController>(m_service.get());
        locator.put<AuthController>(m_auth.get());
        // The session starts without an avatar address, so what the tests read later is what they
        // saved. It must be published before a save, as updateAvatarUrl() copies the current one.
        auto s = std::make_shared<AuthSession>();
        s->accessToken = u"t"_s;
        s->userId = u"u1"_s;
        s->nickname = u"Ann"_s;
        m_gateway.publish(s);
        QTRY_VERIFY(m_auth->signedIn());
        m_profile = std::make_unique<ProfileController>(m_auth.get(), m_userApi.get());
        locator.put<ProfileController>(m_profile.get());
        m_screens = std::make_unique<ProfileScreens>(
            ProfileScreens::Inputs { m_profile.get(), nullptr, nullptr, {}, Gates::translator() });
        ProfileScreens::install(m_screens.get());
        // The settings pages' screens over this test's services.
        SettingsScreens::Inputs settingsInputs;
        settingsInputs.theme = m_theme.get();
        settingsInputs.localization = m_locale.get();
        settingsInputs.language = m_language.get();
        settingsInputs.auth = m_auth.get();
        settingsInputs.translate = Gates::translator();
        m_settingsScreens = std::make_unique<SettingsScreens>(std::move(settingsInputs));
        SettingsScreens::install(m_settingsScreens.get());
    }
    void init()
    {
        const QSize size(800, 900);
        m_app->metrics()->setSize(size);
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/AvatarFlowFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(item(u"settings-account-avatar"_s));
        // An empty first route, as the shell is in the app: pages over it can be popped.
        QFile base(m_appRoot.path() + u"/Base.qml"_s);
        QVERIFY(base.open(QIODevice::WriteOnly));
        base.write("import QtQuick\nItem { property var route }\n");
        base.close();
        auto *first = new NavRoute(u"/base"_s);
        first->setPageUrl(QUrl::fromLocalFile(base.fileName()));
        first->setOpaque(false);
        AppNav::rootNavigator()->push(first);
    }
    void cleanup()
    {
        // The base route goes too, so the next init() starts at depth 0. Routes are popped while
        // the window still exists, and the root item goes before its window.
        while (AppNav::rootNavigator()->depth() > 0)
            AppNav::rootNavigator()->pop();
        m_root.reset();
        m_window.reset();
        QTest::qWait(50);
    }
    void cleanupTestCase()
    {
        // The locator is a singleton that outlives this object, so the controllers are taken out
        // before the members that own them are destroyed.
        ServiceLocator::instance().put<ProfileController>(nullptr);
        ServiceLocator::instance().put<AuthController>(nullptr);
        m_api.stop();
    }

    // Follows one built-in picture through its two addresses: the preview shows the copy bundled
    // under qrc, the save stores an address ending in the same v2/female_warm_teen.png, and the
    // account card has to map that back to the bundled copy.
    void builtinAvatarByCellAndSkin()
    {
        QVERIFY(openAvatarPage());
        // A fresh page cannot save, though the preview shows the current avatar.
        QQuickItem *save = item(u"avatar-save"_s);
        QVERIFY(save);
        // The button's opacity tells whether saving is possible: 0.5 while nothing has been
        // chosen, 1.0 once a skin is.
        QCOMPARE(save->opacity(), 0.5);

        // A cell opens its skin picker and selects nothing; a skin selects.
        click(item(u"avatar-cell-teen-v2"_s));
        QTRY_VERIFY(item(u"avatar-skin-picker"_s));
        settle(item(u"avatar-skin-warm"_s));
        QCOMPARE(save->opacity(), 0.5);
        click(item(u"avatar-skin-warm"_s));
        const QString expected = u"qrc:/assets/icons/avatar/v2/female_warm_teen.png"_s;
        QTRY_COMPARE(item(u"avatar-edit-preview"_s)->property("shownSource").toString(), expected);
        QCOMPARE(save->opacity(), 1.0);

        click(save);
        QTRY_VERIFY(!item(u"avatar-edit-page"_s));
        QVERIFY(m_profile->avatarUrl().endsWith(u"/storage/avatar/v2/female_warm_teen.png"_s));
        // The account card shows the app's own copy of the picture.
        QTRY_COMPARE(accountCardSource(), expected);
        QQuickItem *shown = item(u"settings-account-avatar-builtin"_s);
        QVERIFY(shown);
        QVERIFY(shown->property("ready").toBool());
    }

    // Follows one picture through the whole flow: 1000 by 500 picked, a 752 square framed, a 2256
    // square cropped, a 200 square uploaded, and the returned address shown on the account card.
    void croppedPictureDraggedZoomedAndUploaded()
    {
        // The picture's address is the fake backend's own: nothing leaves the machine.
        const QString uploaded = m_api.backend->baseUrl() + u"/avatar/u1/new.png"_s;
        m_api.backend->on(
            "POST", "/api/v1/user/avatar", Reply::envelope(QJsonObject { { u"avatar_url"_s, uploaded } }));
        QQuickItem *page = openAvatarPage();
        QVERIFY(page);
        // The page exposes its controller, through which the test hands over bytes in place of the
        // album dialog, which clicks in this window cannot drive.
        auto *edit = page->property("controller").value<AvatarEditController *>();
        QVERIFY(edit);
        // What the album dialog hands over goes to the crop page as it is.
        QVERIFY(edit->beginPick());
        edit->pickedBytes(halvesPng(1000, 500));
        QTRY_VERIFY(item(u"avatar-crop-page"_s));
        settle(item(u"avatar-crop-page"_s));
        auto *cropper = qobject_cast<SquareImageCropper *>(item(u"avatar-cropper"_s));
        QVERIFY(cropper);
        QTRY_VERIFY(cropper->fitted());
        const double cover = cropper->coverScaleValue();
        // The scale that just covers the square is set by the picture's shorter side: 752 / 500 =
        // 1.504. Going by the width, 752 / 1000, would leave the picture only 376 high in a 752
        // square.
        QVERIFY(std::abs(cover - 752.0 / 500) < 1e-9);
        const QPointF before = cropper->pictureOffset();

        // Drag right by 120: the picture follows and, still covering the square, stays.
        const QPoint from = centreOf(cropper);
        // The drag is sent as 12 steps of 10 pixels, 16 ms apart, so that it is recognised and
        // followed. At 1.504 the picture is 1504 wide; centred, that leaves 376 spare on each side
        // of the square, more than the 120 dragged, so no edge comes into view.
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 12; ++i)
            QTest::mouseMove(m_window.get(), from + QPoint(10 * i, 0), 16);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, from + QPoint(120, 0), 16);
        QTRY_VERIFY(!cropper->animating());
        QVERIFY(std::abs(cropper->pictureOffset().x() - (before.x() + 120)) < 1.5);
        QCOMPARE(cropper->pictureScale(), cover);

        // Wheel up zooms in about the pointer.
        const QPointF at = QPointF(from);
        // Wheel angles are in eighths of a degree and a usual notch is 120, so 240 is two notches
        // up. The pixel delta stays null, as with an ordinary mouse wheel.
        QWheelEvent wheel(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(m_window.get(), &wheel);
        QTRY_VERIFY(!cropper->animating());
        QVERIFY(cropper->pictureScale() > cover * 1.3);

        click(item(u"avatar-crop-done"_s));
        QTRY_VERIFY(!item(u"avatar-crop-page"_s));
        QTRY_VERIFY(edit->hasCrop());
        QVERIFY(!edit->picking());
        QTRY_VERIFY(item(u"avatar-edit-preview"_s)
                        ->property("shownSource")
                        .toString()
                        .startsWith(u"data:image/png"_s));
        const QImage cropped = QImage::fromData(edit->croppedBytes(), "PNG");
        // The crop keeps three pixels for each unit of the square, 3 x 752 = 2256; the reduction
        // to 200 comes later, on saving.
        QCOMPARE(cropped.size(), QSize(2256, 2256));

        settle(item(u"avatar-save"_s));
        click(item(u"avatar-save"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!item(u"avatar-edit-page"_s), 10000);
        const auto uploads = m_api.backend->requests("POST", "/api/v1/user/avatar");
        QCOMPARE(uploads.size(), size_t(1));
        const auto &request = uploads.front();
        QCOMPARE(request.parts.size(), size_t(1));
        QCOMPARE(ApiTest::q(request.parts[0].contentType), u"image/png"_s);
        const QImage sent = QImage::fromData(QByteArray::fromStdString(request.parts[0].content), "PNG");
        QCOMPARE(sent.size(), QSize(200, 200));
        // The square the user framed: the right half's blue reaches the left edge less, red remains.
        QCOMPARE(sent.pixelColor(20, 100).red() > 200, true);
        QVERIFY(m_profile->avatarUrl().startsWith(uploaded + u"?t="_s));
        // The account card asks the image cache for the new picture.
        QTRY_COMPARE(accountCardSource(),
            ProfileScreens::avatarSource(m_profile->avatarUrl(), 60, m_window->devicePixelRatio()));
        QVERIFY(!accountCardSource().isEmpty());
    }

    void pinchZoomsAboutTheFingersAndCountsThem()
    {
        QQuickItem *page = openAvatarPage();
        QVERIFY(page);
        auto *edit = page->property("controller").value<AvatarEditController *>();
        QVERIFY(edit->beginPick());
        edit->pickedBytes(halvesPng(1000, 500));
        QTRY_VERIFY(item(u"avatar-crop-page"_s));
        settle(item(u"avatar-crop-page"_s));
        auto *cropper = qobject_cast<SquareImageCropper *>(item(u"avatar-cropper"_s));
        QTRY_VERIFY(cropper && cropper->fitted());
        QObject *crop = item(u"avatar-crop-page"_s)->property("controller").value<QObject *>();
        QVERIFY(crop);
        const double cover = cropper->coverScaleValue();

        // Two fingers 100 apart spread to 200 about the centre: the picture grows (from where
        // the pinch took over, past the drag threshold) and the point between the fingers stays.
        QPointingDevice *touch = QTest::createTouchDevice();
        const QPoint c = centreOf(cropper);
        const QPointF local = cropper->mapFromScene(QPointF(c));
        // The picture is drawn at offset + point x scale, so the source point under the fingers'
        // midpoint is (local - offset) / scale. A zoom about that midpoint must give the same
        // source point afterwards.
        const QPointF under = (local - cropper->pictureOffset()) / cropper->pictureScale();
        // A touch sequence is sent when the temporary ends with the statement, so both presses
        // arrive in one event.
        QTest::touchEvent(m_window.get(), touch).press(0, c - QPoint(50, 0)).press(1, c + QPoint(50, 0));
        QTRY_COMPARE(crop->property("pointersDown").toInt(), 2);
        QVERIFY(crop->property("touching").toBool());
        for (int i = 1; i <= 10; ++i) {
            QTest::touchEvent(m_window.get(), touch)
                .move(0, c - QPoint(50 + 5 * i, 0))
                .move(1, c + QPoint(50 + 5 * i, 0));
            QTest::qWait(16);
        }
        const double ratio = cropper->pictureScale() / cover;
        // Counted from the first touch the factor would be 200 / 100 = 2, but the pinch takes over
        // somewhat later: at 125 apart, for example, it gives 200 / 125 = 1.6. The lower bound of
        // 1.4 allows a take-over at up to about 142 apart.
        QVERIFY2(ratio > 1.4 && ratio <= 2.0 + 1e-9, qPrintable(QString::number(ratio)));
        const QPointF stillUnder = (local - cropper->pictureOffset()) / cropper->pictureScale();
        QVERIFY(QLineF(under, stillUnder).length() < 1.0);
        // One finger lifted: still touching until the other goes.
        QTest::touchEvent(m_window.get(), touch).release(1, c + QPoint(100, 0)).stationary(0);
        QTRY_COMPARE(crop->property("pointersDown").toInt(), 1);
        QVERIFY(crop->property("touching").toBool());
        QTest::touchEvent(m_window.get(), touch).release(0, c - QPoint(100, 0));
        QTRY_COMPARE(crop->property("pointersDown").toInt(), 0);
        QTRY_VERIFY(!cropper->animating());
        QVERIFY(std::abs(cropper->pictureScale() / cover - ratio) < 1e-9); // within [C, 6 C]: kept
    }

    // Opening the cropper must not touch an earlier choice. The picked bytes become a crop through
    // Done, so after Cancel the skin is still selected, there is no crop and the pick is over.
    void cancelKeepsTheSelection()
    {
        QQuickItem *page = openAvatarPage();
        QVERIFY(page);
        auto *edit = page->property("controller").value<AvatarEditController *>();
        edit->selectSkin(1, 0, 2);
        QVERIFY(edit->beginPick());
        edit->pickedBytes(halvesPng(300, 300));
        QTRY_VERIFY(item(u"avatar-crop-page"_s));
        settle(item(u"avatar-crop-page"_s));
        click(item(u"avatar-crop-cancel"_s));
        QTRY_VERIFY(!item(u"avatar-crop-page"_s));
        QTRY_VERIFY(!edit->picking());
        QVERIFY(edit->hasItem());
        QVERIFY(!edit->hasCrop());
    }
};

QTEST_MAIN(TestAvatarFlowQml)
#include "tst_avatar_flow_qml.moc"
