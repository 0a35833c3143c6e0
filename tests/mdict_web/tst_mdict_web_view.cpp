// MERLOWAVE_TEST_NEEDS_X11
// MERLOWAVE_TEST_USES_WEB_ENGINE
#include "gl_share_context.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/dict/mdict_document.h"
#include "services/dict/mdict_service.h"
#include "task_wait.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Tells whether the web engine library is loaded by looking for its name among the files mapped
// into this process, which does not load it. It needs Linux's /proc; when the list cannot be read
// the answer is false.
bool webEngineMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// A page with one web view fed by the resource scheme. Nothing loads until start is called, so the
// test can check the scheme's registration first. Once the page has loaded, a timer runs a script
// every 50 ms and puts its result in probe, which the test polls. The script gives -1 for the
// rules when there is no style sheet at all, so a check for more than zero covers both a missing
// and an empty sheet.
const char *page = R"QML(
import QtQuick
import QtQuick.Window
import QtWebEngine
import MerlowaveWeb

Window {
    id: root
    width: 640
    height: 480
    visible: true
    property var mdict
    property string bundleId
    property string html
    property var probe: ({})
    property bool loaded: false
    property bool failed: false
    readonly property int refused: scheme.refused
    readonly property bool registered: scheme.registered

    MdictResourceScheme {
        id: scheme
        profile: view.profile
        mdict: root.mdict
        bundleId: root.bundleId
        html: root.html
    }
    WebEngineView {
        id: view
        anchors.fill: parent
        onLoadingChanged: (info) => {
            if (info.status === WebEngineView.LoadSucceededStatus)
                root.loaded = true
            else if (info.status === WebEngineView.LoadFailedStatus)
                root.failed = true
        }
    }
    function start() { view.url = scheme.documentUrl }
    Timer {
        interval: 50
        repeat: true
        running: root.loaded
        onTriggered: view.runJavaScript(
            "(function() {" +
            "  var pic = document.getElementById('pic'), bad = document.getElementById('bad');" +
            "  var sheet = document.styleSheets.length ? document.styleSheets[0].cssRules.length : -1;" +
            "  return { text: document.getElementById('entry').textContent, rules: sheet," +
            "    done: pic.complete && bad.complete, pic: pic.naturalWidth, bad: bad.naturalWidth };" +
            "})()", function(r) { root.probe = r })
}
}
)QML";

} // namespace

// The check that the engine is not loaded yet can hold only once in a process, before the first
// web page, so a further test placed ahead of this one must not open a page.
class TestMdictWebView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryWithStylesheetAndImage();
};

// Goes the whole way of an entry: import layout on disk, lookup in the store, page with resource
// addresses, and the result as the web engine shows it.
void TestMdictWebView::entryWithStylesheetAndImage()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(u"mdict"_s);
    // As an import names a bundle: the SHA-256 of its .mdx, longer than one host label may be.
    const QString id = [] {
        QFile mdx(TestSupport::testdata(u"mdict/whistooy/utf8-2.0.mdx"_s));
        return mdx.open(QIODevice::ReadOnly)
            ? QString::fromLatin1(QCryptographicHash::hash(mdx.readAll(), QCryptographicHash::Sha256).toHex())
            : QString();
    }();
    // 32 bytes of hash give 64 hex digits, one more than the 63 characters a host label may have.
    // An unreadable file gives an empty id and stops the test here.
    QCOMPARE(id.size(), 64);
    QDir().mkpath(root + u"/v1"_s);
    MdictBundle bundle;
    bundle.id = id;
    bundle.directory = u"v1"_s;
    bundle.name = u"Test"_s;
    bundle.mdx = u"utf8-2.0.mdx"_s;
    // The text and the resources come from two different sample sets and are joined into one
    // bundle. The bundle lists bare file names, so the folder part is cut off before the name is
    // used.
    for (const QString &file : { u"whistooy/utf8-2.0.mdx"_s, u"knifer/MdbR.mdd"_s }) {
        const QString name = QFileInfo(file).fileName();
        QVERIFY(QFile::copy(TestSupport::testdata(u"mdict/"_s + file), root + u"/v1/"_s + name));
        bundle.files << name;
    }
    FileMdictStore store(root);
    store.save({ bundle });
    MdictService mdict(&store, nullptr);
    const std::optional<MdictEntry> entry = TestSupport::waitTask(store.lookup(bundle, u"alpha"_s), 120'000);
    // The lookup may find nothing, so this has to hold before entry->html is read below.
    QVERIFY(entry);

    // The page as the entry view builds it: the entry's HTML with the bundle's resources.
    const QString html = u"<html><head><link rel=\"stylesheet\" href=\""_s
        + MdictDocument::resourceUrl(id, u"MdbR/css/seekbar.css"_s) + u"\"></head><body><div id=\"entry\">"_s
        + entry->html + u"</div><img id=\"pic\" src=\""_s + MdictDocument::resourceUrl(id, u"MdbR/sin.png"_s)
        + u"\"><img id=\"bad\" src=\"mdict-resource://"_s + MdictDocument::host(id)
        + u"/..%2Fcatalog.json\"></body></html>"_s;

    // This must stay ahead of the component below, whose import of QtWebEngine loads the library.
    QVERIFY2(!webEngineMapped(), "the web engine must load with the first web page, not before");
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(MERLOWAVE_BINARY_DIR "/webqml"));
    QQmlComponent component(&engine);
    component.setData(page, QUrl(u"file:///mdict_web_view.qml"_s));
    // Only a missing web engine skips; a missing MerlowaveWeb module is a failure.
    if (component.isError() && component.errorString().contains(u"QtWebEngine"_s))
        QSKIP(qPrintable(u"the web engine cannot start here: "_s + component.errorString()));
    QVERIFY2(!component.isError(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({ { u"mdict"_s, QVariant::fromValue<QObject *>(&mdict) },
            { u"bundleId"_s, id }, { u"html"_s, html } }));
    if (!window)
        QSKIP(qPrintable(u"the web engine cannot start here: "_s + component.errorString()));
    // The same test now has to find the library, which shows that the earlier negative answer
    // meant something.
    QVERIFY(webEngineMapped());
    QVERIFY2(window->property("registered").toBool(), "the scheme was registered too late");
    QMetaObject::invokeMethod(window.get(), "start");
    // Waiting for either outcome lets a failed load end the wait at once and fail below, while
    // only a page that never finishes is skipped.
    if (!QTest::qWaitFor(
            [&] { return window->property("loaded").toBool() || window->property("failed").toBool(); },
            60'000))
        QSKIP("the web engine did not load a page here");
    QVERIFY(!window->property("failed").toBool());
    // Both images have to be complete. That is true after an error as well, so success is judged
    // by the widths.
    QTRY_VERIFY_WITH_TIMEOUT(window->property("probe").toMap().value(u"done"_s).toBool(), 30'000);
    // Taken once after the wait, so that the checks below look at the same answer while the timer
    // keeps replacing it.
    const QVariantMap probe = window->property("probe").toMap();
    QVERIFY2(probe.value(u"text"_s).toString().contains(u"Lowercase."_s),
        qPrintable(probe.value(u"text"_s).toString()));
    QVERIFY2(probe.value(u"rules"_s).toInt() > 0, "the .mdd style sheet did not load");
    QVERIFY2(probe.value(u"pic"_s).toInt() > 0, "the .mdd image did not load");
    // A JSON file has no width as an image even if it were served, so this alone proves little;
    // the refusal count below shows that the scheme turned the request down.
    QCOMPARE(probe.value(u"bad"_s).toInt(), 0);
    QVERIFY(window->property("refused").toInt() >= 1); // the traversal was refused
    // Qt WebEngine 6.4 frees its web contents with a mismatched delete that AddressSanitizer
    // reports; the view lives to the end of the process instead.
    (void)window.release();
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // As the program does: a web engine loaded late shares the scene graph's context, made
    // after the application and installed before the first window shows.
    GlShareContext shareContext;
    shareContext.install();
    TestMdictWebView test;
    const int failures = QTest::qExec(&test, argc, argv);
    // Skips the engine's teardown for the same reason.
    std::_Exit(failures);
}

#include "tst_mdict_web_view.moc"
