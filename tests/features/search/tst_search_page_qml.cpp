// MERLOWAVE_TEST_NEEDS_X11
// The search page typed into with real key events, against the fake backend's directory
// fixtures in the public answer shape: hits, the history chips, clear, the input-method commit
// and the shell's focus hook.
#include "app/app_config.h"
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "fake_backend.h"
#include "features/search/search_screens.h"
#include "services/catalog/search_history_service.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/shell_hooks.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    SearchPage { anchors.fill: parent; navId: 2 }
}
)";

class TestSearchPageQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<AppConfig> m_config;
    std::unique_ptr<SearchHistoryService> m_history;
    std::unique_ptr<SearchScreens> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findItem(m_window->contentItem(), name);
    }
    QList<QQuickItem *> visibleNamed(QQuickItem *under, const QString &name) const
    {
        QList<QQuickItem *> out;
        if (!under || !under->isVisible())
            return out;
        if (under->objectName() == name)
            out.append(under);
        for (QQuickItem *child : under->childItems())
            out.append(visibleNamed(child, name));
        return out;
    }
    int rowCount() const { return int(visibleNamed(m_window->contentItem(), u"search-result-row"_s).size()); }
    void click(QQuickItem *i)
    {
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, p);
    }
    // Real key presses and releases, one per letter.
    void typeText(const QString &text)
    {
        for (const QChar ch : text)
            QTest::keyClick(m_window.get(), ch.toLatin1());
    }
    size_t searches() const { return m_backend->requestCount("GET", "/search"); }

private Q_SLOTS:
    void initTestCase()
    {
        ServiceLocator::instance().resetForTests();
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_appRoot.path()));
        auto *localization = new LocalizationService(m_store.get(), this);
        localization->init();
        localization->setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        ServiceLocator::instance().put<LocalizationService>(localization);
        LocalizationService::setInstance(localization);
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        QVERIFY(m_backend->serveDirectorySearch(
            std::string(MERLOWAVE_SOURCE_DIR) + "/tools/fake_backend/fixtures/directory/search.json"));
        m_config = std::make_unique<AppConfig>();
        m_config->directoryUrl = QUrl(m_backend->baseUrl());
        ServiceLocator::instance().put<AppConfig>(m_config.get());
        m_history = std::make_unique<SearchHistoryService>(m_store.get(), [] { return std::nullopt; });
        ServiceLocator::instance().put<SearchHistoryService>(m_history.get());
        // The searches' screens over this directory and history, before an engine asks.
        SearchScreens::Inputs inputs;
        inputs.directoryUrl = m_config->directoryUrl;
        inputs.history = m_history.get();
        inputs.translate = Gates::translator();
        m_screens = std::make_unique<SearchScreens>(std::move(inputs));
        SearchScreens::install(m_screens.get());
        m_app = std::make_unique<MerlowaveApp>(m_store.get(), nullptr);
        m_app->metrics()->setSize(QSizeF(1280, 800)); // wide: the page has its own field
        m_engine = std::make_unique<QQmlEngine>();
        m_app->registerWithQml(m_engine.get());
    }
    void init()
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1280, 800);
        QQmlComponent component(m_engine.get());
        component.setData(fixture, QUrl(u"qrc:/test/SearchFixture.qml"_s));
        QObject *obj = component.create();
        QVERIFY2(obj, qPrintable(component.errorString()));
        m_root.reset(qobject_cast<QQuickItem *>(obj));
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(QSizeF(1280, 800));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
        QTRY_VERIFY(!m_screens->hasController(2)); // the page's controller went with it
        m_history->clear();
        m_backend->clearRequests();
    }

    // Typing searches after the pause; Enter records the query; clearing shows the chip, and
    // the chip searches again with its text in the field.
    void typeSearchClearAndChip()
    {
        QQuickItem *field = item(u"search-field"_s);
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus()); // wide: the page's field takes focus
        QVERIFY(item(u"search-hint"_s)->isVisible());
        typeText(u"english"_s);
        QCOMPARE(field->property("text").toString(), u"english"_s);
        // us (6 matches) and cn (3, one also in us) merged by collection id.
        QTRY_COMPARE(rowCount(), 8);
        QCOMPARE(searches(), size_t(2));
        const auto req = m_backend->lastRequest();
        QCOMPARE(req.param("term"), std::string("english"));
        QVERIFY(m_history->entries().isEmpty());
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTRY_COMPARE(m_history->entries(), QStringList { u"english"_s });

        click(item(u"search-clear"_s));
        QCOMPARE(field->property("text").toString(), QString());
        QTRY_VERIFY(item(u"search-recent-chip"_s));
        QCOMPARE(rowCount(), 0);
        click(item(u"search-recent-chip"_s));
        QTRY_COMPARE(rowCount(), 8);
        QCOMPARE(field->property("text").toString(), u"english"_s);
        QCOMPARE(field->property("cursorPosition").toInt(), 7);
        // A term nothing matches: the empty view.
        typeText(u"zzz"_s);
        QTRY_VERIFY(item(u"search-empty"_s) && item(u"search-empty"_s)->isVisible());
    }

    // An input method composing searches nothing; its commit starts the search.
    void inputMethodCommit()
    {
        QQuickItem *field = item(u"search-field"_s);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QString &preedit : { u"e"_s, u"en"_s, u"eng"_s }) {
            QInputMethodEvent composing(preedit, {});
            QCoreApplication::sendEvent(field, &composing);
        }
        PodcastSearchController *controller = m_screens->controllerFor(2);
        QCOMPARE(controller->query(), u"eng"_s);
        QVERIFY(!controller->debouncePending()); // no search is on its way
        QCOMPARE(searches(), size_t(0));
        QInputMethodEvent commit;
        commit.setCommitString(u"eng"_s);
        QCoreApplication::sendEvent(field, &commit);
        QTRY_COMPARE(rowCount(), 8);
        QCOMPARE(searches(), size_t(2));
    }

    // The shell's search action on an open search page focuses the field and selects it all.
    void focusHook()
    {
        QQuickItem *field = item(u"search-field"_s);
        typeText(u"history"_s);
        field->setFocus(false);
        m_root->forceActiveFocus();
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(ShellHooks::refocusSearch);
        ShellHooks::refocusSearch.fn();
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("selectedText").toString(), u"history"_s);
    }
};

QTEST_MAIN(TestSearchPageQml)
#include "tst_search_page_qml.moc"
