#include "app/app_main.h"
#include "app/app_paths.h"
#include "app/service_locator.h"
#include "channel_names.h"
#include "method_channel.h"
#include "services/logger/app_logger.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/page_prefetch.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/root_route_observer.h"
#include "shell/navigation/shell_hooks.h"
#include "shell/theme/app_palette.h"
#include "shell/theme/app_theme.h"
#include "shell/theme/app_theme_controller.h"
#include "shell/theme/qml_theme.h"

#include "services/queue/playback_database.h"
#include "services/queue/playback_storage.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "support/qml_items.h"
#include "support/test_support.h"
#include <QClipboard>
#include <QGuiApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace Qt::StringLiterals;

// Searches the visual tree (Repeater delegates are not QObject children of the view).
using TestSupport::findItem;

static QQuickItem *findText(QQuickItem *item, const QString &text)
{
    if (!item)
        return nullptr;
    if (item->inherits("QQuickText") && item->property("text").toString() == text)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findText(child, text))
            return found;
    return nullptr;
}

// The whole start-up with a playback database that cannot open, then the shell in a window.
class TestAppStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The host's first frame: the guest's stored look, read without starting anything.
    void launchLookReadsTheStoredLookOnly_data()
    {
        QTest::addColumn<QString>("mode"); // stored for the guest; empty: no store at all
        QTest::addColumn<QString>("palette");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("expectedPalette");
        const int coral = int(AppPalette::coral);
        QTest::newRow("first start") << QString() << QString() << false << false << coral;
        QTest::newRow("first start, dark system") << QString() << QString() << true << true << coral;
        QTest::newRow("dark") << u"dark"_s << u"mint"_s << false << true << int(AppPalette::mint);
        QTest::newRow("light on a dark system")
            << u"light"_s << u"sakura"_s << true << false << int(AppPalette::sakura);
        QTest::newRow("system on a dark system")
            << u"system"_s << u"taro"_s << true << true << int(AppPalette::taro);
        QTest::newRow("unknown palette") << u"dark"_s << u"plum"_s << false << true << coral;
    }
    void launchLookReadsTheStoredLookOnly()
    {
        QFETCH(QString, mode);
        QFETCH(QString, palette);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        QFETCH(int, expectedPalette);
        TestSupport::TempAppRoot root;
        ServiceLocator::instance().resetForTests();
        const QString storeFile
            = QDir(AppPaths::support()).filePath(QString::fromLatin1(KeyValueStore::fileName));
        if (!mode.isEmpty()) {
            KeyValueStore seed;
            QVERIFY(seed.open(AppPaths::support()));
            seed.setValue(QString::fromLatin1(AppThemeController::modeKey) + u".guest"_s, mode);
            seed.setValue(QString::fromLatin1(AppThemeController::paletteKey) + u".guest"_s, palette);
            QVERIFY(seed.save());
        }
        const QByteArray stored = [&] {
            QFile f(storeFile);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QPalette system = QGuiApplication::palette();
        QPalette looked = system;
        looked.setColor(QPalette::Window, systemDark ? QColor(u"#202020"_s) : QColor(u"#f4f4f4"_s));
        QGuiApplication::setPalette(looked);
        const LaunchLook look = AppMain::launchLook();
        QGuiApplication::setPalette(system);

        const PodcastTokens &expected = AppPalettes::tokensFor(
            AppPalette(expectedPalette), dark ? Brightness::dark : Brightness::light);
        QCOMPARE(look.pageColor, expected.pageBackground);
        QCOMPARE(look.accentColor, expected.accent);
        QVERIFY(QFile::exists(u":"_s + look.splash.path()));
        // Nothing started, made or written.
        QVERIFY(!ServiceLocator::instance().isRegistered<AppLogger>());
        QVERIFY(!ServiceLocator::instance().isRegistered<KeyValueStore>());
        QVERIFY(!ServiceLocator::instance().isRegistered<AppThemeController>());
        if (mode.isEmpty()) {
            QVERIFY(!QFileInfo::exists(AppPaths::support()));
        } else {
            QFile f(storeFile);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), stored);
        }
    }

    // The pages a start shows first load on the loader thread, each to a usable component: a
    // moved file (the placeholder) or a type the module cannot resolve fails here.
    void firstPagesLoadAheadOfTheirUse()
    {
        const QList<QUrl> pages = PagePrefetch::firstPages();
        QVERIFY(pages.size() >= 5);
        for (const QUrl &url : pages)
            QVERIFY2(url != PageUrls::placeholder(), qPrintable(url.toString()));
        QQmlEngine engine;
        AppMain::prefetchFirstPages(&engine);
        const QList<QQmlComponent *> loads = engine.findChildren<QQmlComponent *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(loads.size(), pages.size() + 1); // and the root page
        for (QQmlComponent *load : loads) {
            QTRY_VERIFY_WITH_TIMEOUT(!load->isLoading(), 20000);
            QVERIFY2(load->isReady(), qPrintable(load->url().toString() + u' ' + load->errorString()));
        }
    }

    void startsDegradedToTheShellAndKeepsTabPagesAcrossWidths()
    {
        TestSupport::TempAppRoot root;
        // A folder where the database file should be: SQLite cannot open it.
        QVERIFY(QDir().mkpath(
            QDir(root.path()).filePath(u"support/"_s + QString::fromLatin1(PlaybackDatabase::fileName))));
        ServiceLocator::instance().resetForTests();
        {
            // Onboarding was completed before: the start page goes straight to the shell.
            KeyValueStore seed;
            QVERIFY(seed.open(AppPaths::support()));
            seed.setValue(u"onboarding.completed.v1"_s, true);
            QVERIFY(seed.save());
        }
        ChannelMessenger messenger;
        MemorySecretStore secrets;
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        AppHostContext context;
        context.messenger = &messenger;
        context.secretStore = &secrets;
        context.engine = view.engine();
        context.consoleLog = false;
        const QUrl page = AppMain::start(context);

        QVERIFY(!PlaybackStorage::isOpen());
        QVERIFY(dynamic_cast<UnavailablePlaybackStore *>(ServiceLocator::instance().find<PlaybackStore>()));
        QCOMPARE(AppNav::rootNavigator()->topName(), u"/"_s);

        view.resize(800, 900);
        view.setSource(page);
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        // The start page moves on to the shell, which starts on Discover with three tabs.
        QTRY_COMPARE_WITH_TIMEOUT(RootRouteObserver::instance()->currentRouteName(), u"/home"_s, 20000);
        QQuickItem *rootItem = view.rootObject();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(rootItem, u"discover tab root"_s), 20000);
        QVERIFY(findItem(rootItem, u"main-shell"_s));
        QVERIFY(findItem(rootItem, u"tabbar-full"_s));
        for (int id = 1; id <= 3; ++id)
            QVERIFY(findItem(rootItem, u"tabbar-item-"_s + QString::number(id)));

        auto *discover = findItem(rootItem, u"discover tab root"_s);
        QTRY_VERIFY_WITH_TIMEOUT(discover->parentItem() && discover->parentItem()->isVisible(), 20000);
        QObject *compactParent = discover->parentItem();
        // The first frame had only the selected Discover page; once it is on screen the pager
        // holds every page, so a tap's move lands where the list expects.
        QQuickItem *pager = findItem(discover, u"discover-pager"_s);
        QVERIFY(pager);
        QTRY_COMPARE_WITH_TIMEOUT(pager->property("cacheBuffer").toInt(),
            int(pager->width() * pager->property("count").toInt()), 20000);
        // The library (Discover's root for now) and the Vocabulary tab have no list for a guest:
        // the Vocabulary page's selected segment carries the page's state.
        // The tabs out of view are made once the first frame is on screen.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(rootItem, u"vocabulary tab root"_s), 20000);
        auto *vocabulary = findItem(rootItem, u"vocabulary tab root"_s); // the page itself
        vocabulary->setProperty("section", u"notes"_s);

        view.resize(1280, 800);
        QTRY_VERIFY_WITH_TIMEOUT(
            findItem(rootItem, u"wide-left-pane"_s)->property("visible").toBool(), 20000);
        // The same page object, moved into the left pane with its scroll position.
        QCOMPARE(findItem(rootItem, u"discover tab root"_s), discover);
        QVERIFY(discover->parentItem() != compactParent);
        QCOMPARE(vocabulary->property("section").toString(), u"notes"_s);

        // The wide tab row: the pill of icons with labels, and the search button as its own
        // 56 px circle 12 px from the pill, 24 from the pane's edges.
        QQuickItem *leftPane = findItem(rootItem, u"wide-left-pane"_s);
        QQuickItem *pill = findItem(leftPane, u"wide-tab-pill"_s);
        QQuickItem *search = findItem(leftPane, u"tabbar-search"_s);
        QVERIFY(pill && search);
        QVERIFY(!findItem(pill, u"tabbar-search"_s));
        auto sceneRect
            = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        QTRY_COMPARE_WITH_TIMEOUT(search->width(), 56.0, 20000);
        QCOMPARE(search->height(), 56.0);
        QCOMPARE(sceneRect(search).left() - sceneRect(pill).right(), 12.0);
        QCOMPARE(sceneRect(pill).left() - sceneRect(leftPane).left(), 24.0);
        QCOMPARE(sceneRect(leftPane).right() - sceneRect(search).right(), 24.0);
        for (int id = 1; id <= 3; ++id) {
            QQuickItem *tab = findItem(pill, u"tabbar-item-"_s + QString::number(id));
            QVERIFY(tab);
            QVERIFY(!findItem(tab, u"tabbar-icon"_s)->property("text").toString().isEmpty());
            QVERIFY(!findItem(tab, u"tabbar-label"_s)->property("text").toString().isEmpty());
        }

        // A global dialog stays inside the current tab's pane, the scrim over the window.
        NavRoute *dialog = AppNav::showGlobalDialog(QUrl(u"qrc:/shell/navigation/PlaceholderPage.qml"_s));
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(rootItem, u"pane-dialog"_s), 20000);
        QQuickItem *card = findItem(rootItem, u"pane-dialog"_s);
        QQuickItem *detailPane = findItem(rootItem, u"wide-detail-pane"_s);
        const QRectF paneRect
            = detailPane->mapRectToScene(QRectF(0, 0, detailPane->width(), detailPane->height()));
        QTRY_VERIFY_WITH_TIMEOUT(card->width() > 0, 20000);
        const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QVERIFY2(paneRect.contains(cardRect), qPrintable(QString::number(cardRect.x())));
        QVERIFY(qAbs(cardRect.center().x() - paneRect.center().x()) < 1.0);
        AppNav::rootNavigator()->close(dialog, {});
        QTRY_VERIFY_WITH_TIMEOUT(!findItem(rootItem, u"pane-dialog"_s), 20000);

        view.resize(800, 900);
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<QObject *>(discover->parentItem()), compactParent, 20000);
        QCOMPARE(vocabulary->property("section").toString(), u"notes"_s);

        // The application menu's About: Settings tab, About on top.
        ShellHooks::switchTab.fn(2);
        MethodChannel menuHost(&messenger, ChannelNames::macosMenu, ChannelSide::Host);
        menuHost.invokeMethod(u"openAboutPage"_s);
        QTRY_COMPARE_WITH_TIMEOUT(NestedNavigatorRegistry::find(3)->topName(), u"/about"_s, 20000);
        QCOMPARE(ShellHooks::currentNavId.fn(), 3);

        // The log page in the Settings tab: copy puts every record on the clipboard, clear empties it.
        ShellHooks::switchTab.fn(3);
        AppNav::pushInTab(u"/settings/app-log"_s, 3);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(rootItem, u"app-log-copy"_s), 20000);
        auto *logger = ServiceLocator::instance().find<AppLogger>();
        QVERIFY(logger->recordCount() > 0);
        QMetaObject::invokeMethod(findItem(rootItem, u"app-log-copy"_s), "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), logger->copyText());
        QMetaObject::invokeMethod(findItem(rootItem, u"app-log-clear"_s), "clicked");
        QCOMPARE(logger->recordCount(), 0);
        QQuickItem *notice = findItem(rootItem, u"app-log-notice"_s);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->property("text").toString(),
            LocalizationService::instance()->translate(u"appLog.cleared"_s));

        // A language change at run time: texts and the theme's fonts follow at once.
        auto *localization = LocalizationService::instance();
        localization->setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        QQuickItem *tabLabel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (tabLabel = findText(rootItem, localization->translate(u"nav.discover"_s))), 20000);
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        localization->setCurrentLocale(japanese);
        const QString ja = localization->translate(u"nav.discover"_s);
        QVERIFY(ja != u"Discover"_s);
        QTRY_COMPARE_WITH_TIMEOUT(tabLabel->property("text").toString(), ja, 20000);
        QCOMPARE(QmlTheme::instance()->fontFamily(), AppTheme::fontFamiliesFor(japanese).value(0));
        QCOMPARE(view.title(), localization->translate(u"app.name"_s));

        // The system turning dark while the theme follows it (the guest's default).
        QVERIFY(!QmlTheme::instance()->dark());
        const QPalette light = QGuiApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(u"#202020"_s));
        QGuiApplication::setPalette(dark);
        QTRY_VERIFY_WITH_TIMEOUT(QmlTheme::instance()->dark(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(view.color(), QmlTheme::instance()->tokens().pageBackground, 20000);
        QGuiApplication::setPalette(light);
        QTRY_VERIFY_WITH_TIMEOUT(!QmlTheme::instance()->dark(), 20000);
    }
};

QTEST_MAIN(TestAppStart)
#include "tst_app_start.moc"
