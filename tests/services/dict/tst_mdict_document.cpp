#include "services/dict/mdict/mdict_store.h"
#include "services/dict/mdict_document.h"
#include "services/dict/mdict_service.h"
#include "task_wait.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestMdictDocument : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resourceUrl_data();
    void resourceUrl();
    void resourcePath_data();
    void resourcePath();
    void rewriteCss();
    void serving_data();
    void serving();
};

void TestMdictDocument::resourceUrl_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url");
    QTest::newRow("space encoded") << u"img/a b.png"_s << QString()
                                   << u"mdict-resource://abc/img/a%20b.png"_s;
    QTest::newRow("relative to the base")
        << u"../fonts/x.woff"_s << u"css"_s << u"mdict-resource://abc/fonts/x.woff"_s;
    QTest::newRow("absolute ignores the base")
        << u"/img/x.png"_s << u"css"_s << u"mdict-resource://abc/img/x.png"_s;
    QTest::newRow("backslashes") << u"\\img\\x.png"_s << QString() << u"mdict-resource://abc/img/x.png"_s;
    QTest::newRow("sound reference") << u"sound://a/hello.mp3"_s << QString()
                                     << u"mdict-resource://abc/a/hello.mp3"_s;
    QTest::newRow("non-ASCII and query marks encoded")
        << u"é?#.png"_s << QString() << u"mdict-resource://abc/%C3%A9%3F%23.png"_s;
    QTest::newRow("web address emptied") << u"https://example.com/x.png"_s << QString() << QString();
    QTest::newRow("other data emptied") << u"data:text/html,<b>x</b>"_s << QString() << QString();
    QTest::newRow("climbing out emptied") << u"../../etc/passwd"_s << u"css"_s << QString();
    QTest::newRow("encoded climb emptied") << u"..%2F..%2Fsecret"_s << QString() << QString();
    QTest::newRow("data image unchanged")
        << u"data:image/png;base64,AAAA"_s << u"css"_s << u"data:image/png;base64,AAAA"_s;
}

void TestMdictDocument::resourceUrl()
{
    QFETCH(QString, reference);
    QFETCH(QString, base);
    QFETCH(QString, url);
    QCOMPARE(MdictDocument::resourceUrl(u"abc"_s, reference, base), url);
}

void TestMdictDocument::resourcePath_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("path"); // "-" for none
    QTest::newRow("own bundle") << u"mdict-resource://abc/img/a.png"_s << u"abc"_s << u"/img/a.png"_s;
    QTest::newRow("stays encoded") << u"mdict-resource://abc/img/a%20b.png"_s << u"abc"_s
                                   << u"/img/a%20b.png"_s;
    QTest::newRow("another bundle") << u"mdict-resource://abc/img/a.png"_s << u"abd"_s << u"-"_s;
    QTest::newRow("another scheme") << u"https://abc/img/a.png"_s << u"abc"_s << u"-"_s;
    QTest::newRow("unparsable") << u"mdict-resource://a b/%zz"_s << u"a b"_s << u"-"_s;
    QTest::newRow("the page") << u"mdict-resource://abc/"_s << u"abc"_s << u"/"_s;
    QTest::newRow("document url round trip") << MdictDocument::documentUrl(u"abc"_s) << u"abc"_s << u"/"_s;
}

void TestMdictDocument::resourcePath()
{
    QFETCH(QString, url);
    QFETCH(QString, bundle);
    QFETCH(QString, path);
    QCOMPARE(MdictDocument::resourcePath(url, bundle).value_or(u"-"_s), path);
}

void TestMdictDocument::rewriteCss()
{
    const QString css = u"@import url(\"other.css\");\n@IMPORT 'x.css';\n"
                        "body { background: url('bg.png'); }\n"
                        "@font-face { src: URL( ../fonts/f.woff ) }\n"
                        "a { background: url(https://example.com/t.png) }\n"
                        "i { background: url(data:image/png;base64,AA==) }"_s;
    const QString out = MdictDocument::rewriteCss(css, u"abc"_s, u"css"_s);
    QVERIFY(!out.contains(u"@import"_s, Qt::CaseInsensitive));
    QVERIFY(!out.contains(u"other.css"_s));
    QVERIFY(out.contains(u"url(\"mdict-resource://abc/css/bg.png\")"_s));
    QVERIFY(out.contains(u"url(\"mdict-resource://abc/fonts/f.woff\")"_s));
    QVERIFY(out.contains(u"a { background: url(\"\") }"_s)); // a web address never loads
    QVERIFY(out.contains(u"url(\"data:image/png;base64,AA==\")"_s));
}

void TestMdictDocument::serving_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("mime"); // empty: no answer
    QTest::newRow(".mdd image") << u"mdict-resource://b1/MdbR/sin.png"_s << u"image/png"_s;
    QTest::newRow(".mdd style sheet") << u"mdict-resource://b1/MdbR/css/seekbar.css"_s << u"text/css"_s;
    QTest::newRow("loose style sheet rewritten") << u"mdict-resource://b1/css/style.css"_s << u"text/css"_s;
    QTest::newRow("encoded slashes climbing out")
        << u"mdict-resource://b1/..%2F..%2Fsecret.txt"_s << QString();
    QTest::newRow("encoded dots climbing out")
        << u"mdict-resource://b1/%2e%2e/%2e%2e/secret.txt"_s << QString();
    QTest::newRow("backslash climbing out") << u"mdict-resource://b1/..%5C..%5Csecret.txt"_s << QString();
    QTest::newRow("the sibling bundle's file") << u"mdict-resource://b1/..%2Fb2%2Fprivate.css"_s << QString();
    QTest::newRow("another bundle's host") << u"mdict-resource://b2/private.css"_s << QString();
    QTest::newRow("unknown bundle") << u"mdict-resource://zz/MdbR/sin.png"_s << QString();
    QTest::newRow("another scheme") << u"file:///etc/passwd"_s << QString();
    QTest::newRow("the page root") << u"mdict-resource://b1/"_s << QString();
    QTest::newRow("missing file") << u"mdict-resource://b1/none.png"_s << QString();
}

void TestMdictDocument::serving()
{
    QFETCH(QString, url);
    QFETCH(QString, mime);
    QTemporaryDir tmp;
    const QString root = tmp.filePath(u"mdict"_s);
    QDir().mkpath(root + u"/v1/css"_s);
    QDir().mkpath(root + u"/v2"_s);
    auto write = [](const QString &path, const QByteArray &data) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    QVERIFY(write(tmp.filePath(u"secret.txt"_s), "secret"));
    QVERIFY(write(root + u"/v1/css/style.css"_s, "@import 'x.css';\nbody { background: url('bg.png') }"));
    QVERIFY(write(root + u"/v2/private.css"_s, "b2"));
    QVERIFY(QFile::copy(TestSupport::testdata(u"mdict/knifer/MdbR.mdd"_s), root + u"/v1/MdbR.mdd"_s));
    MdictBundle b1 { u"b1"_s, u"v1"_s, u"One"_s, QString(), { u"MdbR.mdd"_s, u"css/style.css"_s } };
    MdictBundle b2 { u"b2"_s, u"v2"_s, u"Two"_s, QString(), { u"private.css"_s } };
    FileMdictStore store(root);
    store.save({ b1, b2 });
    MdictService mdict(&store, nullptr);

    const std::optional<MdictResource> r = TestSupport::waitTask(mdict.serveResource(u"b1"_s, url), 120'000);
    QCOMPARE(r ? r->mimeType : QString(), mime);
    if (url.endsWith(u"css/style.css"_s)) {
        QCOMPARE(
            QString::fromUtf8(r->data), u"\nbody { background: url(\"mdict-resource://b1/css/bg.png\") }"_s);
    } else if (r && mime == u"image/png"_s) {
        QVERIFY(r->data.startsWith("\x89PNG"));
    }
}

QTEST_GUILESS_MAIN(TestMdictDocument)
#include "tst_mdict_document.moc"
