// MERLOWAVE_TEST_NEEDS_X11
// The About page's debug token editor under real input: Enter in the field saves what was
// typed, as the Save button does, and closes the editor.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/settings/settings_screens.h"
#include "qml_fixture.h"
#include "qml_items.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    AboutPage { anchors.fill: parent }
}
)";

class TestDebugTokenQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<SettingsScreens> m_settingsScreens;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<DevModeService> m_devMode;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, p);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        m_secrets = std::make_unique<MemorySecretStore>();
        m_devMode = std::make_unique<DevModeService>(m_store.get(), m_secrets.get());
        m_devMode->init();
        if (!m_devMode->enabled())
            m_devMode->toggle();
        QVERIFY(m_devMode->enabled());
        ServiceLocator::instance().put<DevModeService>(m_devMode.get());
        // The settings pages' screens over this test's services.
        SettingsScreens::Inputs settingsInputs;
        settingsInputs.devMode = m_devMode.get();
        settingsInputs.translate = Gates::translator();
        m_settingsScreens = std::make_unique<SettingsScreens>(std::move(settingsInputs));
        SettingsScreens::install(m_settingsScreens.get());
    }
    void cleanupTestCase() { ServiceLocator::instance().put<DevModeService>(nullptr); }
    void init()
    {
        const QSize size(1280, 800);
        m_app->metrics()->setSize(size);
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/DebugTokenFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(item(u"dev-debug-token"_s));
    }
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
    }

    void savesByEnterAsByButton_data()
    {
        QTest::addColumn<int>("key"); // 0: the Save button
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Save button") << 0;
    }
    void savesByEnterAsByButton()
    {
        QFETCH(int, key);
        m_devMode->setDebugToken(QString());
        QQuickItem *tile = item(u"dev-debug-token"_s);
        TestSupport::waitUntilStill(tile);
        // The developer rows sit below the fold: scroll the page to the row.
        for (QQuickItem *up = tile->parentItem(); up; up = up->parentItem())
            if (up->inherits("QQuickFlickable")) {
                const qreal y
                    = tile->mapToItem(up->property("contentItem").value<QQuickItem *>(), QPointF()).y();
                up->setProperty("contentY", y - 100);
                break;
            }
        QTRY_VERIFY(tile->mapToScene(QPointF(0, tile->height())).y() < m_window->height());
        click(tile);
        QTRY_VERIFY(item(u"debug-token-field"_s));
        QQuickItem *field = item(u"debug-token-field"_s);
        QTRY_VERIFY(field->hasActiveFocus());
        const QString token = u"tok-"_s + QString::number(key);
        for (QChar c : token)
            QTest::keyClick(m_window.get(), c.toLatin1());
        QTRY_COMPARE(field->property("text").toString(), token);
        if (key)
            QTest::keyClick(m_window.get(), Qt::Key(key));
        else
            click(item(u"debug-token-save"_s));
        QTRY_COMPARE(m_devMode->debugToken(), token);
        QTRY_VERIFY(!item(u"debug-token-editor"_s));
    }
};

QTEST_MAIN(TestDebugTokenQml)
#include "tst_debug_token_qml.moc"
