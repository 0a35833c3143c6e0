// MERLOWAVE_TEST_NEEDS_X11
// The dictionary settings page's MDict rows under real mouse and key events: a link pasted into
// the link dialog downloads from a scripted loopback HTTPS server (the first answer stops half-way
// and the import resumes it), the progress block shows, the new row appears, a tap selects it and
// the card's lookup then answers from that dictionary.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/settings/settings_screens.h"
#include "qml_fixture.h"
#include "services/dict/dict_query.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"
#include "services/storage/key_value_store.h"
#include "support/qml_items.h"
#include "support/scripted_https.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::findShown;

namespace {

const char *fixture = R"(
import QtQuick
import Merlowave
LocalDictPage { }
)";

class English : public NativeLanguageSource {
public:
    std::optional<QString> nativeLanguage() const override { return u"ja"_s; }
};

} // namespace

class TestMdictRowsQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<SettingsScreens> m_settingsScreens;
    std::unique_ptr<QQmlEngine> m_engine;
    English m_language;
    std::unique_ptr<DictionarySettingsService> m_settings;
    std::unique_ptr<FileMdictStore> m_mdictStore;
    std::unique_ptr<MdictService> m_mdict;
    ScriptedHttps m_server;
    QByteArray m_zip;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    void click(QQuickItem *i)
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QTemporaryDir dir;
        const QString zip = dir.filePath(u"d.zip"_s);
        QProcess python;
        python.start(u"python3"_s,
            { u"-c"_s,
                u"import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                "    z.write(sys.argv[2], 'utf8-2.0.mdx')\n"_s,
                zip, TestSupport::testdata(u"mdict/whistooy/utf8-2.0.mdx"_s) });
        QVERIFY(python.waitForFinished(60'000) && python.exitCode() == 0);
        QFile f(zip);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_zip = f.readAll();

        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        m_settings = std::make_unique<DictionarySettingsService>(m_store.get(), nullptr, &m_language);
        m_settings->onInit();
        m_mdictStore = std::make_unique<FileMdictStore>(m_appRoot.path() + u"/mdict"_s);
        MdictLinkOptions options;
        options.retryDelayMs = 0;
        options.loopbackCa = m_server.ca();
        m_mdictStore->setLinkOptions(options);
        m_mdict = std::make_unique<MdictService>(m_mdictStore.get(), m_settings.get());
        m_mdict->onInit();
        ServiceLocator::instance().put<DictionarySettingsService>(m_settings.get());
        ServiceLocator::instance().put<MdictService>(m_mdict.get());
        // The settings pages' screens over this test's services.
        SettingsScreens::Inputs settingsInputs;
        settingsInputs.dictionarySettings = m_settings.get();
        settingsInputs.mdict = m_mdict.get();
        settingsInputs.translate = Gates::translator();
        m_settingsScreens = std::make_unique<SettingsScreens>(std::move(settingsInputs));
        SettingsScreens::install(m_settingsScreens.get());

        const QSize size(1280, 800);
        m_app->metrics()->setSize(size);
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/MdictRowsFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanupTestCase()
    {
        m_server.release();
        m_root.reset();
        m_window.reset();
    }

    void importFromAPastedLink()
    {
        // The first answer stops after 1,500 bytes and holds; the resumed request gets the rest.
        const QByteArray zip = m_zip;
        m_server.setScript([zip](int index, const ScriptedHttps::Seen &s) {
            if (index == 0)
                return ScriptedHttps::Answer { 200, zip, { { "ETag", "\"z\"" } }, 1500, false, true };
            const qint64 start = std::stoll(s.range.substr(6));
            return ScriptedHttps::Answer { 206, zip.mid(start),
                { { "ETag", "\"z\"" },
                    { "Content-Range",
                        "bytes " + std::to_string(start) + "-" + std::to_string(zip.size() - 1) + "/"
                            + std::to_string(zip.size()) } } };
        });

        QTRY_VERIFY(shown(u"mdict-import"_s));
        QCOMPARE(text(u"settings-tile-title"_s).isEmpty(), false);
        click(shown(u"mdict-import"_s));
        QTRY_VERIFY(shown(u"row-action-url"_s));
        click(shown(u"row-action-url"_s));
        QTRY_VERIFY(shown(u"mdict-url-field"_s));
        QQuickItem *field = shown(u"mdict-url-field"_s);
        QTRY_VERIFY(field->hasActiveFocus());
        QVERIFY(!shown(u"mdict-url-resume"_s));

        // A link that is not https is refused in place.
        for (const char c : QByteArray("http://127.0.0.1/x.zip"))
            QTest::keyClick(m_window.get(), c);
        click(shown(u"mdict-url-download"_s));
        QTRY_VERIFY(shown(u"mdict-url-invalid"_s));
        // Editing clears the error; the pasted link goes.
        click(field);
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Delete);
        QVERIFY(!shown(u"mdict-url-invalid"_s));
        QGuiApplication::clipboard()->setText(u"  "_s + m_server.url(u"/demo.zip"_s) + u" "_s);
        QTest::keyClick(m_window.get(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(field->property("text").toString().trimmed(), m_server.url(u"/demo.zip"_s));
        click(shown(u"mdict-url-download"_s));

        // The progress block while the body streams, then the row.
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"mdict-progress"_s), 10'000);
        QVERIFY(!shown(u"mdict-import"_s));
        QTRY_VERIFY_WITH_TIMEOUT(text(u"mdict-progress-text"_s).startsWith(u"Downloading "_s), 10'000);
        QVERIFY(text(u"mdict-progress-text"_s).endsWith(u"%"_s));
        QVERIFY(shown(u"mdict-foreground"_s));
        m_server.release();

        QTRY_VERIFY_WITH_TIMEOUT(m_mdict->bundleCount() == 1, 30'000);
        const MdictBundle bundle = m_mdict->bundles().first();
        QTRY_VERIFY(shown(u"mdict-"_s + bundle.id));
        QTRY_VERIFY(shown(u"mdict-import"_s));
        QVERIFY(!shown(u"mdict-progress"_s));
        QCOMPARE(m_server.requests().size(), size_t(2));
        QCOMPARE(QString::fromStdString(m_server.requests().at(1).range).left(6), u"bytes="_s);

        // A tap selects it; the card's lookup then answers from it (once the row is laid out).
        QTRY_VERIFY(shown(u"mdict-"_s + bundle.id)->height() > 40);
        QTest::qWait(200);
        click(shown(u"mdict-"_s + bundle.id));
        QTRY_COMPARE(m_settings->source(), DictSource::Mdict);
        QCOMPARE(m_settings->mdictId(), std::optional<QString>(bundle.id));
        QQuickItem *check = findShown(shown(u"mdict-"_s + bundle.id), u"settings-checkmark"_s);
        QVERIFY(check);
        DictQuery query(nullptr, &m_language, nullptr, m_mdict.get());
        const DictEntry entry
            = TestSupport::waitTask(query.lookup(u"alpha"_s, m_settings->source(), false, false));
        QVERIFY(entry.mdict);
        QCOMPARE(entry.mdict->bundle.id, bundle.id);
        QVERIFY(entry.mdict->html.contains(u"Lowercase"_s));

        // A swipe from the trailing edge uncovers Add resources and Delete; Delete removes it.
        QQuickItem *row = shown(u"mdict-"_s + bundle.id);
        const QPoint from = row->mapToScene(QPointF(row->width() * 0.9, row->height() / 2)).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window.get(), from - QPoint(int(row->width() * 0.06) * step, 0));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, from - QPoint(int(row->width() * 0.6), 0));
        QTRY_VERIFY(shown(u"mdict-supplement-"_s + bundle.id));
        QQuickItem *remove = shown(u"mdict-delete-"_s + bundle.id);
        QVERIFY(remove);
        TestSupport::waitUntilStill(remove);
        click(remove);
        QTRY_COMPARE(m_mdict->bundleCount(), 0);
        QTRY_VERIFY(!shown(u"mdict-"_s + bundle.id));
    }
};

QTEST_MAIN(TestMdictRowsQml)
#include "tst_mdict_rows_qml.moc"
