// The lint rule that every text element names its format (scripts/qml_text_format.py, run by
// App_qmllint): what it refuses, what it lets through, and the module as it stands.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString script = QStringLiteral(MERLOWAVE_SOURCE_DIR "/scripts/qml_text_format.py");

// The checker's exit code and its lines.
std::pair<int, QStringList> check(const QStringList &paths)
{
    // Only standard output is collected as fault lines, so whatever python3 writes to standard
    // error does not reach the tests. waitForFinished also returns false when the process could
    // not start. A machine without python3 and a run of more than 60 s therefore both give -1,
    // which is neither the 0 nor the 1 that rule() expects.
    QProcess p;
    p.start(u"python3"_s, QStringList { script } + paths);
    if (!p.waitForFinished(60000))
        return { -1, {} };
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return { p.exitCode(), out.isEmpty() ? QStringList() : out.split(u'\n') };
}

} // namespace

class TestQmlTextFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QList<int>>("faultLines"); // lines the checker names, in order
        QTest::newRow("bare Text") << u"import QtQuick\nText {\n    text: title\n}\n"_s << QList<int> { 2 };
        QTest::newRow("bare Label inside an item")
            << u"Item {\n    Label { text: a }\n    Label { textFormat: Text.PlainText; text: b }\n}\n"_s
            << QList<int> { 2 };
        QTest::newRow("TextEdit and TextArea")
            << u"Item {\n    TextEdit {}\n    Controls.TextArea {\n    }\n}\n"_s << QList<int> { 2, 3 };
        QTest::newRow("plain, on its own line")
            << u"Text {\n    textFormat: Text.PlainText\n    text: x\n}\nTextEdit { textFormat: TextEdit.PlainText }\n"_s
            << QList<int>();
        QTest::newRow("a nested element's format is not its parent's")
            << u"Text {\n    Text { textFormat: Text.PlainText }\n}\n"_s << QList<int> { 1 };
        QTest::newRow("a format in a script block is no property")
            << u"Text {\n    text: { var textFormat = 1; return \"\" }\n}\n"_s << QList<int> { 1 };
        QTest::newRow("rich without a reason")
            << u"Text { textFormat: Text.RichText }\n"_s << QList<int> { 1 };
        // A missing format is reported at the line that opens the element. A wrong one is reported
        // at the property, hence 2 here and not 1.
        QTest::newRow("auto written out")
            << u"Text {\n    textFormat: Text.AutoText\n}\n"_s << QList<int> { 2 };
        QTest::newRow("chosen at run time")
            << u"Text { textFormat: a ? Text.StyledText : Text.PlainText }\n"_s << QList<int> { 1 };
        QTest::newRow("rich with a reason")
            << u"Text {\n    textFormat: Text.StyledText // rich: the highlighter escapes it\n}\n"_s
            << QList<int>();
        QTest::newRow("an inline component")
            << u"Item {\n    component Caption: Label {\n        text: a\n    }\n}\n"_s << QList<int> { 2 };
        QTest::newRow("braces in strings and comments")
            << u"Item {\n    // Text {\n    property string s: \"Text {\"\n"
               "    /* Label { */\n}\n"_s
            << QList<int>();
        QTest::newRow("a behaviour on text")
            << u"Item {\n    Behavior on text { NumberAnimation {} }\n}\n"_s << QList<int>();
        QTest::newRow("text inputs have no format")
            << u"Item {\n    TextField {}\n    TextInput {}\n}\n"_s << QList<int>();
    }
    void rule()
    {
        QFETCH(QString, qml);
        QFETCH(QList<int>, faultLines);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The file sits alone in a fresh directory, and the directory is what the checker is
        // given, so a case cannot pick up faults from another. It is closed before the check so
        // that the buffered text is on disk when the other process reads it.
        QFile file(dir.filePath(u"Case.qml"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(qml.toUtf8());
        file.close();
        const auto [code, lines] = check({ dir.path() });
        QList<int> named;
        // Takes the second field between colons: "/tmp/x/Case.qml:2: ..." gives 2. Output of
        // another shape gives 0 through toInt, which no row expects, so an unforeseen message
        // fails the comparison and is not passed over.
        for (const QString &line : lines)
            named.append(line.section(u':', 1, 1).toInt());
        // The lines are compared before the exit code, so a failure first shows which elements
        // were named. The code must then agree: 0 with no faults, 1 with one or more.
        QCOMPARE(named, faultLines);
        QCOMPARE(code, faultLines.isEmpty() ? 0 : 1);
    }

    // The module and the host's windows keep the rule (the lint fails the build otherwise; this
    // says which element when only the tests run).
    void theScreensKeepIt()
    {
        const QString root = QStringLiteral(MERLOWAVE_SOURCE_DIR);
        const auto [code, lines] = check({ root + u"/src/app"_s, root + u"/src/shell"_s, root + u"/src/features"_s,
            root + u"/src/components"_s, root + u"/src/assets"_s, root + u"/host/qml"_s });
        QVERIFY2(code == 0, qPrintable(lines.join(u'\n')));
    }
};

QTEST_MAIN(TestQmlTextFormat)
#include "tst_qml_text_format.moc"
