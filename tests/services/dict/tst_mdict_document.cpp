/*
 * Checks how one dictionary entry's HTML and CSS become a page that can load nothing but its own
 * bundle's resources and run no script but its own. Most tests build a full page from an entry
 * fixed at bundle b1, cut out the head or body and compare the text exactly. Others call the
 * address, style sheet, navigation and message helpers directly, or ask a real service over a
 * temporary folder for files. Pages made with a fixed nonce and script are repeatable, which the
 * stored golden pages depend on. Almost every rule is a table row, so a new case is normally one
 * more row in the data function above its test.
 */
#include "quillmark/quillmark.h"
#include "services/dict/mdict/mdict_lookup.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/dict/mdict_document.h"
#include "services/dict/mdict_service.h"
#include "task_wait.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A fixed nonce keeps the built page identical from run to run. Without it the golden comparison
// and the exact policy text in pageFrame could not hold; only the nonces test lets build choose
// its own.
const QString kNonce = u"AAAAAAAAAAAAAAAAAAAAAAAA"_s;
// A bare comment is enough, because the tests never run the script. They only check where it lands
// in the page and that it stays the one script there.
const QString kScript = u"/*interaction*/"_s;

// The id b1 and the directory v1 differ on purpose: expected addresses contain b1, so a page that
// used the directory name would fail. The headword "word" shows up in output only where build
// falls back to it, as boundsTheInput checks.
MdictEntry entryOf(const QString &html, QStringList files = {})
{
    MdictEntry entry;
    entry.bundle.id = u"b1"_s;
    entry.bundle.directory = u"v1"_s;
    entry.bundle.name = u"Test"_s;
    entry.bundle.files = std::move(files);
    entry.headword = u"word"_s;
    entry.html = html;
    return entry;
}

// Builds a light page with the american accent and bilingual definitions unless told otherwise.
// The language comes before the dark flag here, but build takes the dark flag first, so the two
// calls must not be copied into each other.
QString page(const QString &html, QStringList files = {}, const QString &accent = u"american"_s,
    DefinitionLanguage language = DefinitionLanguage::bilingual, bool dark = false)
{
    return MdictDocument::build(entryOf(html, std::move(files)), accent, dark, language, kScript, kNonce);
}

// The body between "<body>" and the page's own script.
QString bodyOf(const QString &page)
{
    // The 6 is the length of the body tag. The search for the script runs from the end, so script
    // text left over from an entry would stay inside the returned body and fail the comparison,
    // not cut it short.
    const qsizetype from = page.indexOf(u"<body>"_s) + 6;
    return page.mid(from, page.lastIndexOf(u"<script nonce="_s) - from);
}

// If the closing head tag were missing, left() would get -1 and return the whole page, so checks
// that something is absent from the head would then cover the body as well.
QString headOf(const QString &page)
{
    return page.left(page.indexOf(u"</head>"_s));
}

// Points into the source tree, not the build folder, so pages written in update mode replace the
// stored ones directly.
QString goldenPath(const QString &name)
{
    return QStringLiteral(MERLOWAVE_SOURCE_DIR "/tests/services/dict/mdict_pages/") + name + u".html"_s;
}

// MERLOWAVE_UPDATE_GOLDEN=1 writes the pages instead (look at every change before committing).
void compareGolden(const QString &name, const QString &actual)
{
    QFile file(goldenPath(name));
    // In update mode nothing is compared: the file is overwritten and the helper returns. The
    // folder has to exist already, since opening a file for writing does not create it.
    if (qEnvironmentVariableIsSet("MERLOWAVE_UPDATE_GOLDEN")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(actual.toUtf8());
        return;
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString expected = QString::fromUtf8(file.readAll());
    if (actual != expected) {
        // Finds the first differing character so the failure shows 120 characters from there and
        // not two whole pages. For "abc" against "abd" it stops at 2. If one text is the start of
        // the other, it stops at the shorter one's end and that excerpt is empty.
        qsizetype at = 0;
        while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
            ++at;
        QFAIL(qPrintable(u"differs at "_s + QString::number(at) + u": got \""_s + actual.mid(at, 120)
            + u"\" expected \""_s + expected.mid(at, 120) + u'"'));
    }
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named like another with _data added supplies
// its rows. The two names must stay in step, or the test runs without its table and its QFETCH
// calls fail.
class TestMdictDocument : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resourceUrl_data();
    void resourceUrl();
    void resourcePath_data();
    void resourcePath();
    void bundleIdsAsHosts_data();
    void bundleIdsAsHosts();
    void rewriteCss();
    void hostileCss_data();
    void hostileCss();
    void serving_data();
    void serving();

    void goldenRealEntries_data();
    void goldenRealEntries();
    void goldenHostileEntry();
    void removesActiveContent_data();
    void removesActiveContent();
    void soundCalls_data();
    void soundCalls();
    void links_data();
    void links();
    void styles();
    void stylesheetLinks();
    void manyStyleSheets_data();
    void manyStyleSheets();
    void oxford_data();
    void oxford();
    void pageFrame();
    void nonces();
    void boundsTheInput();
    void navigation_data();
    void navigation();
    void events_data();
    void events();
};

// The base is the folder, inside the bundle, of the file that holds the reference. With base css,
// ../fonts/x.woff becomes fonts/x.woff, while a leading slash starts again at the bundle's root.
// Anything that must not load gives an empty string, which callers can write into an attribute or
// a url() as it is.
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
    // The question mark and the hash have to be encoded because they belong to the file name. Left
    // plain, they would start a query or a fragment and the path would end at the first letter.
    QTest::newRow("non-ASCII and query marks encoded")
        << u"é?#.png"_s << QString() << u"mdict-resource://abc/%C3%A9%3F%23.png"_s;
    QTest::newRow("web address emptied") << u"https://example.com/x.png"_s << QString() << QString();
    QTest::newRow("other data emptied") << u"data:text/html,<b>x</b>"_s << QString() << QString();
    // From css, the first step up reaches the bundle's root and the second would leave it, so the
    // whole reference is refused and not clamped to the root.
    QTest::newRow("climbing out emptied") << u"../../etc/passwd"_s << u"css"_s << QString();
    // The slashes are hidden as %2F, so a check on the raw text would see one odd file name. The
    // row fails unless decoding comes before the check for climbing.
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

// The reverse direction: an address gives back its path only for the bundle named in the call. The
// path stays percent-encoded, so whoever opens a file with it still has to decode it.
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
    // The bundle argument equals the text in the host position here, so a plain text comparison
    // would accept it. The refusal has to come from parsing the address.
    QTest::newRow("unparsable") << u"mdict-resource://a b/%zz"_s << u"a b"_s << u"-"_s;
    QTest::newRow("the page") << u"mdict-resource://abc/"_s << u"abc"_s << u"/"_s;
    QTest::newRow("document url round trip") << MdictDocument::documentUrl(u"abc"_s) << u"abc"_s << u"/"_s;
}

void TestMdictDocument::resourcePath()
{
    QFETCH(QString, url);
    QFETCH(QString, bundle);
    QFETCH(QString, path);
    // The dash stands for "no value" and keeps that result apart from an empty path, which would
    // otherwise compare as equal.
    QCOMPARE(MdictDocument::resourcePath(url, bundle).value_or(u"-"_s), path);
}

// A bundle id serves as the host of its addresses, and a host label may have at most 63 characters
// from a small set. Ids that fit are kept in lower case, as hosts ignore case. The rest need some
// other valid name, whose exact form these rows leave open.
void TestMdictDocument::bundleIdsAsHosts_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("host"); // "" when only its shape is fixed
    QTest::newRow("short") << u"abc"_s << u"abc"_s;
    QTest::newRow("upper case") << u"Shot-2"_s << u"shot-2"_s;
    QTest::newRow("63 characters") << QString(63, u'a') << QString(63, u'a');
    // An imported dictionary's id is a SHA-256 in hex: one character longer than a label.
    QTest::newRow("imported file's hash")
        << QString::fromLatin1(QCryptographicHash::hash("out1.mdx", QCryptographicHash::Sha256).toHex())
        << QString();
    QTest::newRow("a dot and a space") << u"a.b c"_s << QString();
    QTest::newRow("leading hyphen") << u"-abc"_s << QString();
}

void TestMdictDocument::bundleIdsAsHosts()
{
    QFETCH(QString, bundle);
    QFETCH(QString, host);
    const QString made = MdictDocument::host(bundle);
    if (!host.isEmpty())
        QCOMPARE(made, host);
    // Holds for each row, including those with an open host. The second call must give the same
    // name, since addresses made at different times have to match.
    QVERIFY(!made.isEmpty() && made.size() <= 63);
    QCOMPARE(MdictDocument::host(bundle), made);
    // The document's address is one QUrl keeps (a host it drops leaves the web view blank),
    // and the page may go there.
    const QString document = MdictDocument::documentUrl(bundle);
    // Strict mode makes QUrl reject a bad address; the default mode would try to repair it and
    // could hide the problem.
    const QUrl parsed(document, QUrl::StrictMode);
    QVERIFY2(parsed.isValid(), qPrintable(document));
    QCOMPARE(parsed.host(), made);
    QVERIFY(MdictDocument::allowsNavigation(parsed.toString(QUrl::FullyEncoded), bundle));
    // Adding one letter to the id must give a different host. This matters most for long ids: a
    // name made by cutting at 63 characters would be the same for both, and one bundle could then
    // reach the other's page.
    QVERIFY(!MdictDocument::allowsNavigation(document, bundle + u"x"_s));
    // A resource's address keeps the host and leads back to its path.
    const QString resource = MdictDocument::resourceUrl(bundle, u"img/a.png"_s);
    QCOMPARE(QUrl(resource).host(), made);
    QCOMPARE(MdictDocument::resourcePath(resource, bundle).value_or(u"-"_s), u"/img/a.png"_s);
    QCOMPARE(MdictDocument::resourcePath(resource, bundle + u"x"_s).value_or(u"-"_s), u"-"_s);
}

// With base css, bg.png becomes css/bg.png and ../fonts/f.woff becomes fonts/f.woff. Quotes,
// blanks and the case of the function name vary in the input, but the output has one form, url
// with double quotes. An import goes together with its address, whatever its case.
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

// What the engine would still load after a plain url() rewrite: escaped and split function
// names, odd strings and the image functions. Each comes out inert; honest CSS stays as it means.
void TestMdictDocument::hostileCss_data()
{
    QTest::addColumn<QString>("css");
    QTest::addColumn<QString>("out");
    // The escape \72 is the letter r, and the l after it is no hex digit, so it ends there and the
    // browser reads the name as url. The rewriter has to decode names before it compares them.
    QTest::newRow("escaped name") << u"a{background:u\\72l(http://127.0.0.1:9/x.png)}"_s
                                  << u"a{background:url(\"\")}"_s;
    // One blank after a hex escape belongs to the escape and disappears, so \75 followed by a
    // blank and rl also reads as url. Keeping the blank would split the name and miss the call.
    QTest::newRow("escape ended by a space")
        << u"a{background:\\75 rl(http://127.0.0.1:9/x)}"_s << u"a{background:url(\"\")}"_s;
    QTest::newRow("escaped address") << u"a{background:URL(\\68ttp://127.0.0.1:9/x)}"_s
                                     << u"a{background:url(\"\")}"_s;
    QTest::newRow("comment before the parenthesis")
        << u"a{background:url( \"http://127.0.0.1:9/x\" /**/)}"_s << u"a{background:url(\"\")}"_s;
    QTest::newRow("escaped quote in the string")
        << u"a{background:url(\"http://127.0.0.1:9/\\\"x\")}"_s << u"a{background:url(\"\")}"_s;
    // A comment separates tokens, so the two halves are not a url call. It is replaced by a blank;
    // simply deleting it would join the halves and create the very call that has to be kept out.
    QTest::newRow("a comment splits a name")
        << u"a{background:u/**/rl(http://x)}"_s << u"a{background:u rl(http://x)}"_s;
    // Plain strings inside image-set are addresses even without url(), so rewriting url() alone
    // would let them load. Putting blocked- before the name makes the function unknown, and the
    // browser then drops the declaration.
    QTest::newRow("image-set strings")
        << u"a{background:image-set(\"http://127.0.0.1:9/x.png\" 1x)}"_s
        << u"a{background:blocked-image-set(\"http://127.0.0.1:9/x.png\" 1x)}"_s;
    // The vendor prefix stays in front and blocked- goes after it. The url() inside is still
    // rewritten in the normal way, so blocking the outer function does not skip its arguments.
    QTest::newRow("prefixed image-set, escaped")
        << u"a{background:-webkit-im\\61ge-set(url(x.png) 1x)}"_s
        << u"a{background:-webkit-blocked-image-set(url(\"mdict-resource://abc/css/x.png\") 1x)}"_s;
    QTest::newRow("cross-fade") << u"a{background:CROSS-FADE('http://x/a', 'http://x/b', 50%)}"_s
                                << u"a{background:blocked-CROSS-FADE('http://x/a', 'http://x/b', 50%)}"_s;
    QTest::newRow("escaped import") << u"@\\69mport \"http://127.0.0.1:9/i.css\";a{}"_s << u"a{}"_s;
    // Escapes in a string are decoded, but \22 is a double quote and stays escaped, as a plain one
    // would end the string early and turn the rest into CSS.
    QTest::newRow("string escapes") << u"q:before{content:\"\\201C\\75\\22\"}"_s
                                    << u"q:before{content:\"\u201Cu\\22\"}"_s;
    // An unquoted address with a quote in it is invalid and ends at its closing parenthesis. If
    // the rewriter took that quote for the start of a string, it would skip over the next rule and
    // leave its url() alone, while the browser would still load it.
    QTest::newRow("a quote inside a bad address hides nothing")
        << u"a{background:url(a\"b) c}b{background:u\\72l(http://127.0.0.1:9/x)}"_s
        << u"a{background:blocked-url(a\"b) c}b{background:url(\"\")}"_s;
    // The line break after the escape is two characters but counts as one blank. Eating just the
    // first would leave the second between the letters.
    QTest::newRow("escape ended by CR LF")
        << u"a{background:u\\72\r\nl(http://127.0.0.1:9/x)}"_s << u"a{background:url(\"\")}"_s;
    // Decoding must not change what a selector means: letters can be written plainly, but the
    // colon in .a\:b keeps its backslash, or b would become a pseudo-class.
    QTest::newRow("escaped name characters read plainly") << u".\\5FAE x{font-family:\\5FAE\\8F6F}.a\\:b{}"_s
                                                          << u".\u5FAEx{font-family:\u5FAE\u8F6F}.a\\:b{}"_s;
    QTest::newRow("escape at the end") << u"a{}\\"_s << u"a{}\\"_s;
}

void TestMdictDocument::hostileCss()
{
    QFETCH(QString, css);
    QFETCH(QString, out);
    QCOMPARE(MdictDocument::rewriteCss(css, u"abc"_s, u"css"_s), out);
}

// An empty type means the service must give no answer. The climbing rows use encoded slashes,
// encoded dots and encoded backslashes, because each is a separate way to reach a parent folder
// once the address is decoded.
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
    // The bundles live one level below the temporary folder, so that two steps up from v1 lead to
    // secret.txt. That file really exists, so a climb that works would return it and fail the
    // test, not pass as a missing file.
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
    // The archive is the one source for the image and seekbar.css rows: no loose file with those
    // names is written, so an answer to them shows that the service looked inside it.
    QVERIFY(QFile::copy(TestSupport::testdata(u"mdict/knifer/MdbR.mdd"_s), root + u"/v1/MdbR.mdd"_s));
    MdictBundle b1 { u"b1"_s, u"v1"_s, u"One"_s, QString(), { u"MdbR.mdd"_s, u"css/style.css"_s } };
    MdictBundle b2 { u"b2"_s, u"v2"_s, u"Two"_s, QString(), { u"private.css"_s } };
    // The bundles are saved before the service is created over the store. The store is also
    // declared first, so it is destroyed after the service that was given its address.
    FileMdictStore store(root);
    store.save({ b1, b2 });
    MdictService mdict(&store, nullptr);

    const std::optional<MdictResource> r = TestSupport::waitTask(mdict.serveResource(u"b1"_s, url), 120'000);
    // Also guards the lines below. For the loose style sheet a missing answer fails here and
    // returns, so r is dereferenced only when it holds a value.
    QCOMPARE(r ? r->mimeType : QString(), mime);
    // The loose sheet is rewritten on the way out: its import is gone, leaving the line break, and
    // bg.png is resolved against the sheet's own folder css.
    if (url.endsWith(u"css/style.css"_s)) {
        QCOMPARE(
            QString::fromUtf8(r->data), u"\nbody { background: url(\"mdict-resource://b1/css/bg.png\") }"_s);
    } else if (r && mime == u"image/png"_s) {
        // Looks at the first bytes of the data, since the type alone could come from the file
        // name. The P after \x89 is no hex digit, so the escape ends where it should.
        QVERIFY(r->data.startsWith("\x89PNG"));
    }
}

// The row name is also the file name of the golden page, so renaming a row means renaming its
// page. The words cover headings, a table, an entry link, plain text and Japanese lines taken from
// actual dictionaries.
void TestMdictDocument::goldenRealEntries_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("word");
    QTest::newRow("plants-heading") << u"knifer/NameOfPlants.mdx"_s << u"Abaca"_s;
    QTest::newRow("poisonous-table") << u"knifer/poisonous-plants.mdx"_s << u"相思子"_s;
    QTest::newRow("poisonous-entry-link") << u"knifer/poisonous-plants.mdx"_s << u"Abrus precatorius L."_s;
    QTest::newRow("utf8-plain") << u"whistooy/utf8-2.0.mdx"_s << u"alpha"_s;
    QTest::newRow("japanese-lines") << u"mdict4j/test.mdx"_s << u"Z"_s;
}

void TestMdictDocument::goldenRealEntries()
{
    QFETCH(QString, file);
    QFETCH(QString, word);
    Quillmark reader(TestSupport::testdata(u"mdict/"_s + file));
    reader.initDict();
    const std::optional<MdictLookup::Found> found = MdictLookup::resolve(reader, word);
    QVERIFY(found);
    // The file list has no style sheet, so the golden pages contain no links to sheets of the
    // bundle. The headword is then replaced by the one the lookup returned, which need not be
    // spelled like the word asked for.
    MdictEntry entry = entryOf(found->html, { u"MdbR.mdd"_s });
    entry.headword = found->headword;
    const QString out
        = MdictDocument::build(entry, u"american"_s, false, DefinitionLanguage::bilingual, kScript, kNonce);
    compareGolden(QString::fromLatin1(QTest::currentDataTag()), out);
}

// Nearly every address here points at the loopback host, so a single search for it afterwards
// shows whether one got through. The outside link in the anchor uses another host, because such
// links are kept and would spoil that search.
void TestMdictDocument::goldenHostileEntry()
{
    // Everything an entry may not do, in one record.
    const QString html
        = u"<html><head><meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.1:9/\">"
          "<base href=\"http://127.0.0.1:9/\"><link rel=\"stylesheet\" href=\"css/e.css\">"
          "<style>@import 'http://127.0.0.1:9/i.css';.x{background:url(img/x.png)}"
          ".y{content:\"</script>\"}</style></head><body>"
          "<div class=\"entry\" onclick=\"fetch('http://127.0.0.1:9/')\" onmouseover=\"x()\">"
          "<script>fetch('http://127.0.0.1:9/?'+document.body.innerText)</script>"
          "<script src=\"http://127.0.0.1:9/s.js\"></script>"
          "<img src=\"http://127.0.0.1:9/beacon.png\" onerror=\"new Image().src='http://127.0.0.1:9/'\">"
          "<img src=\"img/a.png\" srcset=\"http://127.0.0.1:9/2x.png 2x\">"
          "<iframe src=\"http://127.0.0.1:9/\" srcdoc=\"<script>x()</script>\"></iframe>"
          "<object data=\"http://127.0.0.1:9/o\"></object><embed src=\"http://127.0.0.1:9/e\">"
          "<svg onload=\"x()\"><script>x()</script><text>svg text</text></svg>"
          "<math><mi>x</mi></math>"
          "<form action=\"http://127.0.0.1:9/\"><input name=q><button "
          "formaction=\"http://127.0.0.1:9/\">go</button></form>"
          "<video src=\"v.mp4\"></video><audio src=\"a.mp3\"></audio>"
          "<a href=\"http://example.com/\" target=\"_blank\" download ping=\"http://127.0.0.1:9/\">out</a>"
          "<a href=\"javascript:alert(1)\">js</a>"
          "<a href=\"#\" onclick=\"v0r.v(this, 'audio/uk/word.mp3');\">say</a>"
          "<p nonce=\"guess\" style=\"background:url( 'bg.png' )\">kept</p>"
          "</div></body></html>"_s;
    const QString out = page(html);
    // The checks below run even when this call only rewrites the golden file, so a page that
    // breaks them cannot quietly become the new reference.
    compareGolden(u"hostile"_s, out);
    // What the golden page shows, spelled out.
    QCOMPARE(out.count(u"<script"_s), 1);
    QCOMPARE(out.count(u"</script>"_s), 1);
    QVERIFY(!out.contains(u"127.0.0.1"_s));
    QVERIFY(!out.contains(u"refresh"_s));
}

// Expected bodies are compared as a whole, so they also fix how the HTML is written back. Elements
// go with their content, attributes go alone, and an src that may not load stays as an empty
// attribute.
void TestMdictDocument::removesActiveContent_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("body");
    for (const char *tag :
        { "script", "iframe", "object", "embed", "svg", "math", "form", "video", "audio" }) {
        const QString t = QString::fromLatin1(tag);
        // embed is a void element: what follows it is not its content.
        QTest::addRow("element %s", tag) << u"<p>a</p><"_s + t + u" src=\"x\">inside</"_s + t
                + u"><p>b</p>"_s << (t == u"embed"_s ? u"<p>a</p>inside<p>b</p>"_s : u"<p>a</p><p>b</p>"_s);
    }
    QTest::newRow("meta in the body")
        << u"<p>a<meta http-equiv=\"refresh\" content=\"0\">b</p>"_s << u"<p>ab</p>"_s;
    QTest::newRow("base in the body") << u"<p>a<base href=\"http://x/\">b</p>"_s << u"<p>ab</p>"_s;
    // The upper case ONLOAD shows that names are compared without regard to case. The title beside
    // each one must survive, so clearing every attribute would fail as well.
    for (const char *attr : { "onclick", "onerror", "ONLOAD", "srcdoc", "srcset", "formaction", "action",
             "target", "download", "ping", "nonce" }) {
        QTest::addRow("attribute %s", attr)
            << u"<span "_s + QString::fromLatin1(attr) + u"=\"x\" title=\"t\">s</span>"_s
            << u"<span title=\"t\">s</span>"_s;
    }
    QTest::newRow("src of another scheme emptied")
        << u"<img src=\"http://127.0.0.1:8/x.png\">"_s << u"<img src=\"\">"_s;
    QTest::newRow("file src emptied") << u"<img src=\"file:///etc/passwd\">"_s << u"<img src=\"\">"_s;
    QTest::newRow("climbing src emptied") << u"<img src=\"../../x.png\">"_s << u"<img src=\"\">"_s;
    // The backslash becomes a slash before the blank is encoded. In the other order it would be
    // encoded too, as part of one file name.
    QTest::newRow("src rewritten") << u"<img src=\"img\\a b.png\">"_s
                                   << u"<img src=\"mdict-resource://b1/img/a%20b.png\">"_s;
    // The old background attribute loads an image just as src does, so it follows the same rule.
    // The added tbody comes from HTML parsing, which puts one around bare rows.
    QTest::newRow("background attributes are addresses")
        << u"<table background=\"http://127.0.0.1:8/x.png\"><tr><td background=\"img/a.png\">a</td></tr></table>"_s
        << u"<table background=\"\"><tbody><tr><td background=\"mdict-resource://b1/img/a.png\">a</td></tr>"
           "</tbody></table>"_s;
    // Script addresses are dropped from href on whatever element carries it, not only on anchors.
    // The second area has a leading blank and mixed case, both of which a browser ignores when it
    // reads the scheme.
    QTest::newRow("an area's script link")
        << u"<map name=\"m\"><area shape=\"rect\" href=\"javascript:alert(1)\"><area href=\" JavaScript:x\">"
           "</map><div href=\"javascript:x\">d</div>"_s
        << u"<map name=\"m\"><area shape=\"rect\"><area></map><div>d</div>"_s;
    QTest::newRow("an area's entry link kept")
        << u"<map><area href=\"entry://go\"></map>"_s << u"<map><area href=\"entry://go\"></map>"_s;
    QTest::newRow("comments dropped") << u"<p>a<!-- <script>x</script> -->b</p>"_s << u"<p>ab</p>"_s;
    // The angle brackets must be written back as entities. Written plainly, the value would hold
    // what looks like markup, and a later parse of the page in another context could read it as
    // elements.
    QTest::newRow("markup in a value stays text") << u"<p title=\"&lt;/noscript&gt;&lt;img&gt;\">x</p>"_s
                                                  << u"<p title=\"&lt;/noscript&gt;&lt;img&gt;\">x</p>"_s;
    QTest::newRow("tables kept") << u"<table><tr><td>a</td></tr></table>"_s
                                 << u"<table><tbody><tr><td>a</td></tr></tbody></table>"_s;
}

void TestMdictDocument::removesActiveContent()
{
    QFETCH(QString, html);
    QFETCH(QString, body);
    QCOMPARE(bodyOf(page(html)), body);
}

// Click handlers are removed, but one exact call on an anchor is first turned into a sound link
// with the quoted file name, replacing any href. Blanks and one final semicolon are allowed;
// anything more, other case or unmatched quotes means the handler goes and no link is made. The
// file name is copied as it stands, so "x y.mp3" keeps its blank.
void TestMdictDocument::soundCalls_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("body");
    QTest::newRow("single quotes") << u"<a onclick=\"v0r.v(this,'a/b.mp3')\">s</a>"_s
                                   << u"<a href=\"sound://a/b.mp3\">s</a>"_s;
    QTest::newRow("double quotes, spaces, semicolon")
        << u"<a href=\"#\" onclick=' v0r.v( this , \"x y.mp3\" ) ; '>s</a>"_s
        << u"<a href=\"sound://x y.mp3\">s</a>"_s;
    QTest::newRow("another call") << u"<a href=\"#\" onclick=\"v0r.v(this,'a.mp3');x()\">s</a>"_s
                                  << u"<a href=\"#\">s</a>"_s;
    QTest::newRow("case matters") << u"<a onclick=\"V0R.v(this,'a.mp3')\">s</a>"_s << u"<a>s</a>"_s;
    // The entity is decoded to a single quote before the handler is matched, so the name opens
    // with one kind of quote and closes with the other.
    QTest::newRow("mixed quotes") << u"<a onclick='v0r.v(this,&#39;a.mp3\")'>s</a>"_s << u"<a>s</a>"_s;
    QTest::newRow("not on other elements")
        << u"<span onclick=\"v0r.v(this,'a.mp3')\">s</span>"_s << u"<span>s</span>"_s;
}

void TestMdictDocument::soundCalls()
{
    QFETCH(QString, anchor);
    QFETCH(QString, body);
    QCOMPARE(bodyOf(page(anchor)), body);
}

// A link is kept by its scheme or as an anchor within the page. Resource addresses are refused
// even for the page's own bundle, and so are relative ones, because following either would replace
// the entry with a raw file.
void TestMdictDocument::links_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("kept");
    QTest::newRow("anchor") << u"#sense2"_s << true;
    QTest::newRow("anchor with blanks") << u"  #x"_s << true;
    QTest::newRow("entry") << u"entry://go on#x"_s << true;
    QTest::newRow("bword") << u"bword://word"_s << true;
    QTest::newRow("sound") << u"sound://a.mp3"_s << true;
    QTest::newRow("http") << u"http://example.com/"_s << true;
    QTest::newRow("https upper case") << u"HTTPS://example.com/"_s << true;
    QTest::newRow("relative") << u"other.html"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("data") << u"data:text/html,x"_s << false;
    QTest::newRow("mdict-resource") << u"mdict-resource://b1/x"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestMdictDocument::links()
{
    QFETCH(QString, href);
    QFETCH(bool, kept);
    const QString body = bodyOf(page(u"<a href=\""_s + href + u"\">x</a>"_s));
    // Searches for the attribute's name, so a refused link must lose its href altogether; an
    // emptied one would still count as kept.
    QCOMPARE(body.contains(u"href"_s), kept);
}

// Style elements move into the head even when the entry has them in its body. Both addresses in
// one declaration have to be rewritten, including those nested in a media rule.
void TestMdictDocument::styles()
{
    const QString out = page(u"<style>@import url(\"http://127.0.0.1:9/i.css\");"
                             "@media screen{.a{background:url( 'img/a.png' ), url(\"b c.png\")}}"
                             ".b{content:\"</script><script>x()</script>\"}</style>"
                             "<p style=\"background:url(x.png)\">p</p>"_s);
    const QString head = headOf(out);
    QVERIFY(!head.contains(u"@import"_s));
    QVERIFY(
        head.contains(u"url(\"mdict-resource://b1/img/a.png\"), url(\"mdict-resource://b1/b%20c.png\")"_s));
    // The slash gets a backslash so that the text no longer closes an element. CSS reads an
    // escaped slash as a slash, so the displayed content does not change.
    QVERIFY(head.contains(u".b{content:\"<\\/script><script>x()<\\/script>\"}"_s));
    QCOMPARE(out.count(u"</script>"_s), 1); // only the page's own script closes
    // The rewriter always writes double quotes, and these sit inside a double-quoted attribute
    // here. They must become entities or the attribute would end at the first one.
    QVERIFY(bodyOf(out).contains(u"style=\"background:url(&quot;mdict-resource://b1/x.png&quot;)\""_s));
}

// The rel value is matched without regard to case, an icon is not a style sheet, and a web address
// is dropped. That leaves one link out of three.
void TestMdictDocument::stylesheetLinks()
{
    const QString entryLink
        = u"<link rel=\"StyleSheet\" href=\"css/e.css\"><link rel=\"icon\" href=\"i.png\">"
          "<link rel=\"stylesheet\" href=\"http://127.0.0.1:9/x.css\"><p>x</p>"_s;
    // Without style sheets of its own the bundle keeps the entry's safe stylesheet links.
    QString head = headOf(page(entryLink, { u"d.mdd"_s }));
    QVERIFY(head.contains(u"<link rel=\"stylesheet\" href=\"mdict-resource://b1/css/e.css\">"_s));
    QCOMPARE(head.count(u"<link"_s), 1);
    // With them, only the bundle's own, in the bundle's order.
    head = headOf(page(entryLink, { u"d.mdd"_s, u"Main.CSS"_s, u"extra & more.css"_s }));
    QCOMPARE(head.count(u"<link"_s), 2);
    QVERIFY(
        head.contains(u"<link rel=\"stylesheet\" href=\"mdict-resource://b1/Main.CSS\">\n"
                      "<link rel=\"stylesheet\" href=\"mdict-resource://b1/extra%20&amp;%20more.css\">"_s));
    QVERIFY(!bodyOf(page(entryLink)).contains(u"link"_s));
}

// A bundle of thousands of style sheets must not make every page link them all: the ones the
// entry names, else the bundle's first 16.
void TestMdictDocument::manyStyleSheets_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("bundleSheets"); // s0.css, s1.css, ...
    QTest::addColumn<QStringList>("linked");
    QStringList first16;
    for (int i = 0; i < 16; ++i)
        first16.append(u"s%1.css"_s.arg(i));
    // The names are matched after clean-up and without regard to case: S900.CSS finds s900.css and
    // ./s7.css finds s7.css. The link uses the bundle's own spelling, and the third reference
    // repeats the first and adds nothing.
    QTest::newRow("named ones only, in the entry's order")
        << u"<link rel=\"stylesheet\" href=\"S900.CSS\"><link rel=\"stylesheet\" href=\"./s7.css\">"
           "<link rel=\"stylesheet\" href=\"s900.css\"><p>x</p>"_s
        << 32000 << QStringList { u"s900.css"_s, u"s7.css"_s };
    QTest::newRow("none named") << u"<p>x</p>"_s << 32000 << first16;
    // A name the bundle does not have counts as no name at all, so the page still gets the first
    // 16 of 20 and not an empty list.
    QTest::newRow("only names outside the bundle")
        << u"<link rel=\"stylesheet\" href=\"other.css\"><p>x</p>"_s << 20 << first16;
    QTest::newRow("a few") << u"<p>x</p>"_s << 3 << QStringList { u"s0.css"_s, u"s1.css"_s, u"s2.css"_s };
    QString many;
    for (int i = 0; i < 40; ++i)
        many += u"<link rel=\"stylesheet\" href=\"s%1.css\">"_s.arg(i);
    // With no sheets in the bundle the entry's own links are used, but the limit applies to them
    // too: 40 links come down to 16.
    QTest::newRow("entry links, bundle without sheets") << many + u"<p>x</p>"_s << 0 << first16;
}

void TestMdictDocument::manyStyleSheets()
{
    QFETCH(QString, html);
    QFETCH(int, bundleSheets);
    QFETCH(QStringList, linked);
    QStringList files { u"d.mdd"_s };
    for (int i = 0; i < bundleSheets; ++i)
        files.append(u"s%1.css"_s.arg(i));
    const QString head = headOf(page(html, files));
    QStringList found;
    static const QRegularExpression link(
        u"<link rel=\"stylesheet\" href=\"mdict-resource://b1/([^\"]*)\">"_s);
    for (const QRegularExpressionMatch &m : link.globalMatch(head))
        found.append(m.captured(1));
    // The list comparison checks names, order and number. The count after it catches links in any
    // other form, which the pattern would not have collected.
    QCOMPARE(found, linked);
    QCOMPARE(head.count(u"<link"_s), linked.size());
}

// The accent picks which example sounds stay and the language picks which definition stays;
// bilingual keeps both definitions. The kept and gone words are searched in the whole body, so a
// removed definition must lose its element, because the class name contains the word too.
void TestMdictDocument::oxford_data()
{
    QTest::addColumn<QString>("accent");
    QTest::addColumn<DefinitionLanguage>("language");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("gone");
    QTest::newRow("british, target") << u"british"_s << DefinitionLanguage::target
                                     << QStringList { u"ex-br"_s, u"simp"_s }
                                     << QStringList { u"ex-am"_s, u"eng"_s };
    QTest::newRow("american, original")
        << u"american"_s << DefinitionLanguage::original << QStringList { u"ex-am"_s, u"eng"_s }
        << QStringList { u"ex-br"_s, u"simp"_s };
    QTest::newRow("american, bilingual")
        << u"american"_s << DefinitionLanguage::bilingual << QStringList { u"ex-am"_s, u"eng"_s, u"simp"_s }
        << QStringList { u"ex-br"_s };
}

void TestMdictDocument::oxford()
{
    QFETCH(QString, accent);
    QFETCH(DefinitionLanguage, language);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, gone);
    // One example sound is a click handler and the other is already a sound link, so the filter
    // has to recognise both forms. The word sound has the British class as well and differs only
    // in its path, audio/word against audio/example, which is what exempts it.
    const QString html = u"<a class=\"o-voice-br x\" onclick=\"v0r.v(this,'audio/example/b.mp3')\">ex-br</a>"
                         "<a class=\"o-voice-n_am\" href=\"sound://audio/example/a.mp3\">ex-am</a>"
                         "<a class=\"o-voice-br\" href=\"sound://audio/word/b.mp3\">word-br</a>"
                         "<span class=\"o-def-eng\">eng</span><span class=\"o-def-simp\">simp</span>"_s;
    const QString body = bodyOf(page(html, {}, accent, language));
    QVERIFY(body.contains(u"word-br"_s)); // a headword sound is never filtered
    for (const QString &k : kept)
        QVERIFY2(body.contains(k), qPrintable(k));
    for (const QString &g : gone)
        QVERIFY2(!body.contains(g), qPrintable(g));
    // Without both definition classes the entry is not an Oxford entry: nothing filtered.
    const QString plain = bodyOf(page(u"<span class=\"o-def-eng\">eng</span>"_s, {}, accent, language));
    QVERIFY(plain.contains(u"eng"_s));
}

// The policy is compared word for word because it is the second barrier after the cleaning.
// Everything is forbidden by default, scripts run only with the nonce, and styles have to allow
// inline code since entries keep their style elements and attributes.
void TestMdictDocument::pageFrame()
{
    const QString light = page(u"<p>x</p>"_s);
    QVERIFY(light.startsWith(u"<!doctype html><html><head><meta charset=\"utf-8\">"_s));
    QVERIFY(light.contains(
        u"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'nonce-AAAAAAAAAAAAAAAAAAAAAAAA'; style-src 'unsafe-inline' mdict-resource:; "
        "img-src mdict-resource: data:; font-src mdict-resource: data:; connect-src 'none'; "
        "base-uri 'none'; form-action 'none'\">"_s));
    QVERIFY(light.contains(u"color:#222222;background:#ffffff;"_s));
    QVERIFY(!light.contains(u"invert"_s));
    QVERIFY(light.endsWith(
        u"<script nonce=\"AAAAAAAAAAAAAAAAAAAAAAAA\">/*interaction*/</script></body></html>"_s));
    const QString dark = page(u"<p>x</p>"_s, {}, u"american"_s, DefinitionLanguage::bilingual, true);
    QVERIFY(dark.contains(u"color:#eeeeee;background:#202020;"_s));
    // The body stays white and is inverted by .88, which leaves 12 percent of 255, about 31, close
    // to the 32 of the #202020 around it. Images are inverted once more so that they do not look
    // like negatives, and turning the hue by 180 degrees brings colours back near their own.
    QVERIFY(dark.contains(u"body{filter:invert(.88) hue-rotate(180deg);background:#fff;color:#222}"
                          "img{filter:invert(1) hue-rotate(180deg)}"_s));
    // The interaction script cannot close its element either.
    const QString closing = MdictDocument::build(
        entryOf(u"x"_s), u"american"_s, false, DefinitionLanguage::bilingual, u"a='</script>'"_s, kNonce);
    QCOMPARE(closing.count(u"</script>"_s), 1);
}

// Without a nonce argument build makes a fresh one. The value in the policy must equal the one on
// the script element, or the browser would refuse the page's own script. If the policy had none,
// the capture would be empty and fail the length check.
void TestMdictDocument::nonces()
{
    static const QRegularExpression urlSafe(u"^[A-Za-z0-9_-]{24}$"_s);
    static const QRegularExpression inPolicy(u"'nonce-([^']*)'"_s);
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString out = MdictDocument::build(
            entryOf(u"<p>x</p>"_s), u"american"_s, false, DefinitionLanguage::bilingual, kScript);
        const QString nonce = inPolicy.match(out).captured(1);
        QVERIFY2(urlSafe.match(nonce).hasMatch(), qPrintable(nonce));
        QVERIFY(out.contains(u"<script nonce=\""_s + nonce + u"\">"_s));
        seen.insert(nonce);
    }
    // A set keeps no duplicates, so 50 entries mean that no two pages shared a nonce.
    QCOMPARE(seen.size(), 50);
}

void TestMdictDocument::boundsTheInput()
{
    // Too long to parse: the headword stands in.
    const QString huge = u"<p>"_s + QString(MdictDocument::maxEntryBytes, u'x') + u"</p>"_s;
    QCOMPARE(bodyOf(MdictDocument::build(
                 entryOf(huge), u"american"_s, false, DefinitionLanguage::bilingual, kScript, kNonce)),
        u"<p>word</p>"_s);
    // Nesting far past the bound: parsed quickly, nested at most a few hundred deep.
    QString deep;
    // Opens 250,000 elements and closes none. Without a depth limit, code that walks the tree by
    // calling itself could run out of stack.
    for (int i = 0; i < 50'000; ++i)
        deep += u"<div><table><tr><td><b>"_s;
    const QString body = bodyOf(page(deep + u"end"_s));
    QVERIFY2(body.contains(u"end"_s), qPrintable(body.right(200)));
    int depth = 0;
    int most = 0;
    // Recounts the nesting from the text: an opening tag adds one, a closing tag takes one away,
    // and the highest value is kept. tbody is in the pattern because the parser adds it to each
    // table. The text at the innermost level must survive even though the levels around it are
    // cut.
    static const QRegularExpression tag(u"<(/?)(div|table|tbody|tr|td|b)>"_s);
    for (auto it = tag.globalMatch(body); it.hasNext();) {
        depth += it.next().captured(1).isEmpty() ? 1 : -1;
        most = std::max(most, depth);
    }
    QVERIFY2(most <= 300, qPrintable(QString::number(most)));
    // SVG inside a table (the mix the parser trips on) goes with its content.
    QCOMPARE(
        bodyOf(page(u"<table><svg><desc><![CDATA[</div>]]>--!></svg></table>ok"_s)), u"<table></table>ok"_s);
}

// Only the blank page and the bundle's root may be opened in the view, with nothing added to
// either: a query or a fragment is enough for a refusal. Entry and web links are refused too,
// since the page reports them as messages, which parseEvent reads.
void TestMdictDocument::navigation_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("blank") << u"about:blank"_s << true;
    QTest::newRow("document") << u"mdict-resource://b1/"_s << true;
    QTest::newRow("document without slash") << u"mdict-resource://b1"_s << true;
    QTest::newRow("a resource") << u"mdict-resource://b1/x.html"_s << false;
    QTest::newRow("another bundle") << u"mdict-resource://b2/"_s << false;
    QTest::newRow("with a query") << u"mdict-resource://b1/?x"_s << false;
    QTest::newRow("web") << u"https://example.com/"_s << false;
    QTest::newRow("loopback") << u"http://127.0.0.1/"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("entry link") << u"entry://word"_s << false;
    QTest::newRow("blank with more") << u"about:blank#x"_s << false;
}

void TestMdictDocument::navigation()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(MdictDocument::allowsNavigation(url, u"b1"_s), allowed);
    // An address without a host and an empty bundle id are equal as text, but that must not count
    // as a match.
    QVERIFY(!MdictDocument::allowsNavigation(u"mdict-resource:///"_s, QString()));
}

// A message is a list of exactly two values, a name and an argument. Whatever does not fit gives
// None with empty text and a false flag, so a caller that looks only at the text gets nothing from
// a refused message.
void TestMdictDocument::events_data()
{
    using E = MdictDocument::PageEvent;
    QTest::addColumn<QVariantList>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("atTop");
    QTest::newRow("top") << QVariantList { u"top"_s, true } << int(E::Top) << QString() << true;
    // Only a real boolean counts. The text "true" would convert to true, so the flag must be
    // tested by type and not by conversion.
    QTest::newRow("top not exactly true")
        << QVariantList { u"top"_s, u"true"_s } << int(E::Top) << QString() << false;
    QTest::newRow("missing") << QVariantList { u"missing"_s, QVariant() } << int(E::Missing) << QString()
                             << false;
    // The fragment is cut off and the percent codes are decoded, so the lookup gets "go on"
    // without the sense mark.
    QTest::newRow("lookup decoded before the fragment")
        << QVariantList { u"lookup"_s, u"go%20on#sense"_s } << int(E::Lookup) << u"go on"_s << false;
    QTest::newRow("lookup of UTF-8") << QVariantList { u"lookup"_s, u"%E7%9B%B8"_s } << int(E::Lookup)
                                     << u"相"_s << false;
    QTest::newRow("lookup that does not decode")
        << QVariantList { u"lookup"_s, u"a%zz"_s } << int(E::None) << QString() << false;
    // These are the first two bytes of the three-byte character in the row above. Decoding
    // leniently would search for a replacement character, so the message is refused.
    QTest::newRow("lookup of broken UTF-8")
        << QVariantList { u"lookup"_s, u"%E7%9B"_s } << int(E::None) << QString() << false;
    // This row and the next fix the limit: 500 letters pass, and 501 are refused outright and not
    // shortened to a different word.
    QTest::newRow("lookup of 500") << QVariantList { u"lookup"_s, QString(500, u'a') } << int(E::Lookup)
                                   << QString(500, u'a') << false;
    QTest::newRow("lookup of 501") << QVariantList { u"lookup"_s, QString(501, u'a') } << int(E::None)
                                   << QString() << false;
    QTest::newRow("lookup of a number")
        << QVariantList { u"lookup"_s, 5 } << int(E::None) << QString() << false;
    QTest::newRow("audio") << QVariantList { u"audio"_s, u"sound://a.mp3"_s } << int(E::Audio)
                           << u"sound://a.mp3"_s << false;
    QTest::newRow("audio of another scheme")
        << QVariantList { u"audio"_s, u"http://x/a.mp3"_s } << int(E::None) << QString() << false;
    QTest::newRow("external") << QVariantList { u"external"_s, u"https://example.com/a"_s }
                              << int(E::External) << u"https://example.com/a"_s << false;
    QTest::newRow("external file") << QVariantList { u"external"_s, u"file:///etc/passwd"_s } << int(E::None)
                                   << QString() << false;
    // The scheme is allowed but there is no host to open, so checking the scheme alone would not
    // be enough.
    QTest::newRow("external without host")
        << QVariantList { u"external"_s, u"http:///x"_s } << int(E::None) << QString() << false;
    QTest::newRow("external javascript")
        << QVariantList { u"external"_s, u"javascript:alert(1)"_s } << int(E::None) << QString() << false;
    QTest::newRow("three values") << QVariantList { u"missing"_s, 1, 2 } << int(E::None) << QString()
                                  << false;
    QTest::newRow("one value") << QVariantList { u"missing"_s } << int(E::None) << QString() << false;
    QTest::newRow("name not text") << QVariantList { 1, 2 } << int(E::None) << QString() << false;
    QTest::newRow("unknown") << QVariantList { u"open"_s, u"x"_s } << int(E::None) << QString() << false;
}

void TestMdictDocument::events()
{
    QFETCH(QVariantList, message);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, atTop);
    const MdictDocument::PageEvent e = MdictDocument::parseEvent(message);
    QCOMPARE(int(e.kind), kind);
    QCOMPARE(e.text, text);
    QCOMPARE(e.atTop, atTop);
}

// Creates a core application without a GUI. That is enough here, as pages are compared as text and
// never shown, while the serving test still has an application object for its asynchronous task.
QTEST_GUILESS_MAIN(TestMdictDocument)
#include "tst_mdict_document.moc"
