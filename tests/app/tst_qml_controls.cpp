// The app's own controls in every page: a style control (grey buttons, blue switches, the
// style's fields) used directly in a QML file of the app is caught here, named by file and line.
// src/components holds the app's replacements (AppButton, AppSwitch, AppTextField,
// AppTextArea); those four are the only files that may derive from the style's types.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString sourceDir = QStringLiteral(MERLOWAVE_SOURCE_DIR);

// A line that makes a style control: "Button {", "component X: TextField {", "delegate: Switch {".
const QRegularExpression styleControl(
    uR"(^\s*(?:component\s+\w+\s*:\s*|[\w.]+\s*:\s*)?(Button|RoundButton|ToolButton|DelayButton|TextField|TextArea|Switch|CheckBox|RadioButton|ComboBox|SpinBox)\s*\{)"_s);

const QSet<QString> replacements = {
    u"src/components/AppButton.qml"_s,
    u"src/components/AppSwitch.qml"_s,
    u"src/components/AppTextField.qml"_s,
    u"src/components/AppTextArea.qml"_s,
};

QStringList styleControlsIn(const QString &relative, const QByteArray &text)
{
    QStringList found;
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = styleControl.match(lines.at(i));
        if (m.hasMatch())
            found << u"%1:%2: %3 (use App%3 or the app's own control)"_s.arg(relative).arg(i + 1).arg(
                m.captured(1));
    }
    return found;
}
} // namespace

class TestQmlControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rule itself, on a few lines: what it catches and what it lets through.
    void ruleCatchesStyleControls_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<int>("caught");
        QTest::newRow("a grey button")
            << QByteArray("Item {\n    Button {\n        text: \"Save\"\n    }\n}") << 1;
        QTest::newRow("a field and a switch") << QByteArray("Column {\n  TextField { }\n  Switch {}\n}") << 2;
        QTest::newRow("an inline component") << QByteArray("component HeaderButton: ToolButton {\n}") << 1;
        QTest::newRow("a delegate") << QByteArray("Repeater {\n    delegate: Button {\n    }\n}") << 1;
        QTest::newRow("the app's own")
            << QByteArray("Item {\n    AppButton {\n    }\n    AppSwitch {}\n    AppTextField {}\n}") << 0;
        QTest::newRow("names that only contain a control's") << QByteArray(
            "Item {\n    LoginOptionButton {}\n    AuthSubmitButton {}\n    // Button { in a comment\n}")
                                                             << 0;
    }
    void ruleCatchesStyleControls()
    {
        QFETCH(QByteArray, qml);
        QFETCH(int, caught);
        QCOMPARE(styleControlsIn(u"page.qml"_s, qml).size(), caught);
    }

    void pagesUseTheAppsControls()
    {
        QStringList found;
        int files = 0;
        for (const QString &folder : { u"src"_s, u"host/qml"_s }) {
            QDirIterator it(
                sourceDir + u'/' + folder, { u"*.qml"_s }, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString relative = QDir(sourceDir).relativeFilePath(path);
                if (replacements.contains(relative))
                    continue;
                QFile f(path);
                QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
                ++files;
                found << styleControlsIn(relative, f.readAll());
            }
        }
        QVERIFY2(files > 100, "the app's QML files were not found");
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestQmlControls)
#include "tst_qml_controls.moc"
