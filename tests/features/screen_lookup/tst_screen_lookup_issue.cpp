// What the user is told when the trigger cannot work: the hot key's status (and the desktop) to
// the issue and its message, in the app's three languages as the tables have them.
#include "features/screen_lookup/screen_lookup_issue.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Reads the table straight from the source tree at run time, so an edited text is tested without
// being packed into the binary. A file that does not open gives an empty object, and so does
// malformed JSON, whose null document has an empty object.
QJsonObject table(const QString &language)
{
    QFile file(QStringLiteral(MERLOWAVE_SOURCE_DIR "/src/i18n/") + language + u".json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A key the table lacks comes back as the key, which no row expects.
Translator translatorFor(const QString &language)
{
    // Parsed once here and captured by value, so the lambda stays usable after this function has
    // returned. The arguments map is ignored: a placeholder in a text would come back unfilled.
    const QJsonObject texts = table(language);
    return { [texts](const QString &key, const QVariantMap &) { return texts.value(key).toString(key); },
        {} };
}

} // namespace

class TestScreenLookupIssue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs statusToMessage once for each row added here. An empty kind with an empty
    // message stands for no issue at all.
    void statusToMessage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<HotkeyStatus>("status");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString en = u"en_US"_s, zh = u"zh_CN"_s, ja = u"ja_JP"_s;
        // Held in a variable because two English rows expect this same text, with and without
        // accessibility.
        const QString waylandEn
            = u"On this Wayland desktop, global shortcuts and reading the screen need an X11 "
              "session (for reading, an app running under XWayland also works). Open the app "
              "from its tray icon, or turn on Clipboard lookup to look up copied words."_s;
        const QString waylandZh
            = u"在此 Wayland 桌面上，全局快捷键和屏幕取词需要 X11 会话（取词时，运行在 XWayland "
              "下的应用也可以）。请从托盘图标打开应用，或开启“剪贴板查词”来查询复制的单词。"_s;
        const QString waylandJa
            = u"この Wayland デスクトップでは、グローバルショートカットと画面の読み取りに X11 "
              "セッションが必要です（読み取りは XWayland で動くアプリでも可能です）。トレイアイコン"
              "からアプリを開くか、「クリップボードで検索」をオンにしてコピーした単語を調べてください。"_s;
        QTest::newRow("en: Wayland") << en << HotkeyStatus::Restricted << true << true << u"wayland"_s
                                     << waylandEn;
        QTest::newRow("zh: Wayland") << zh << HotkeyStatus::Restricted << true << true << u"wayland"_s
                                     << waylandZh;
        QTest::newRow("ja: Wayland") << ja << HotkeyStatus::Restricted << true << true << u"wayland"_s
                                     << waylandJa;
        // Nothing the user grants helps there: Wayland is told before accessibility.
        QTest::newRow("en: Wayland without accessibility")
            << en << HotkeyStatus::Restricted << true << false << u"wayland"_s << waylandEn;
        // The status is Restricted as in the Wayland rows and only the desktop flag differs, yet
        // kind and message change: the status alone does not pick the issue.
        QTest::newRow("en: X11, a key that cannot be grabbed")
            << en << HotkeyStatus::Restricted << false << true << u"restricted"_s
            << u"This combination can't be used as a global shortcut. Choose another one that includes Ctrl or Super."_s;
        QTest::newRow("zh: X11, a key that cannot be grabbed")
            << zh << HotkeyStatus::Restricted << false << true << u"restricted"_s
            << u"此组合不能用作全局快捷键。请换一个包含 Ctrl 或 Super 的组合。"_s;
        QTest::newRow("ja: X11, a key that cannot be grabbed")
            << ja << HotkeyStatus::Restricted << false << true << u"restricted"_s
            << u"この組み合わせはグローバルショートカットにできません。Ctrl か Super を含む別の組み合わせを選んでください。"_s;
        QTest::newRow("en: taken by another client")
            << en << HotkeyStatus::Conflict << false << true << u"conflict"_s
            << u"This shortcut is used by another app. Choose a different one."_s;
        // Wayland by itself is no issue. Once the hot key is bound the status is Ok and nothing is
        // reported.
        QTest::newRow("en: Wayland, bound anyway")
            << en << HotkeyStatus::Ok << true << true << QString() << QString();
        QTest::newRow("en: X11, fine") << en << HotkeyStatus::Ok << false << true << QString() << QString();
    }
    void statusToMessage()
    {
        QFETCH(QString, language);
        QFETCH(HotkeyStatus, status);
        QFETCH(bool, wayland);
        QFETCH(bool, accessibility);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // The second, third and fourth arguments are the same for all rows, so a difference
        // between rows comes only from accessibility, the status or the desktop.
        const std::optional<ScreenLookupIssue> issue
            = ScreenLookupIssue::evaluate(accessibility, true, HotkeyHealth {}, false, status, wayland);
        // No issue is turned into an empty string, so one comparison covers both cases: an
        // unexpected issue fails against the empty kind, and a missing one against the named kind.
        QCOMPARE(issue ? ScreenLookupIssue::kindName(issue->kind) : QString(), kind);
        QCOMPARE(issue ? issue->message(translatorFor(language)) : QString(), message);
    }
};

// Nothing here opens a window, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestScreenLookupIssue)
#include "tst_screen_lookup_issue.moc"
