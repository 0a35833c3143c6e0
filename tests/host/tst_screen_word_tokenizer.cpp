/*
 * Checks how text is cut into words through three calls: all words of a text, the word at an
 * index, and a text that is one word as a whole. The rows of all three rest on the same rule:
 * Latin letters, joined by single apostrophes or hyphens, at most 64 units long. The first two
 * calls return ranges, which are turned back into text for comparing, while the third returns the
 * word itself. Where one word is expected, an empty string in a row means that there must be none.
 */
#include "screen_word_tokenizer.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ScreenWordTokenizer;

namespace {

// Locations and lengths count UTF-16 units, as QString::mid does, so comparing the cut-out texts
// checks both at once.
QStringList words(const QString &text)
{
    QStringList result;
    for (const WordRange &range : allWordRanges(text))
        result << text.mid(range.location, range.length);
    return result;
}

// The longest run that is still a word; the next constant is one unit over the limit.
const QString letters64 = QString(64, u'a');
const QString letters65 = QString(65, u'a');

} // namespace

class TestScreenWordTokenizer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A joiner belongs to a word only with a letter on both sides. That is why quotes around a
    // word fall away, "end-" gives "end", and in "abc--def" neither hyphen joins.
    void wordsOfAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("apostrophe inside") << u"don't"_s << QStringList { u"don't"_s };
        QTest::newRow("right quotation mark inside")
            << u"don\u2019t stop"_s << QStringList { u"don\u2019t"_s, u"stop"_s };
        QTest::newRow("hyphen-minus inside")
            << u"a well-known word"_s << QStringList { u"a"_s, u"well-known"_s, u"word"_s };
        QTest::newRow("hyphen U+2010 inside") << u"well\u2010known"_s << QStringList { u"well\u2010known"_s };
        QTest::newRow("several joiners") << u"rock'n'roll"_s << QStringList { u"rock'n'roll"_s };
        QTest::newRow("quotes around") << u"'quoted'"_s << QStringList { u"quoted"_s };
        QTest::newRow("double hyphen splits") << u"abc--def"_s << QStringList { u"abc"_s, u"def"_s };
        QTest::newRow("joiner at the end") << u"end-"_s << QStringList { u"end"_s };
        QTest::newRow("hyphen alone") << u"-"_s << QStringList {};
        QTest::newRow("Latin letters with marks")
            << u"na\u00EFve caf\u00E9"_s << QStringList { u"na\u00EFve"_s, u"caf\u00E9"_s };
        // U+00D7 and U+00F7 sit among the accented letters of Latin-1, so a plain range check from
        // U+00C0 to U+00FF would take both signs for letters.
        QTest::newRow("multiplication sign") << u"3\u00D74"_s << QStringList {};
        QTest::newRow("division sign splits") << u"a\u00F7b"_s << QStringList { u"a"_s, u"b"_s };
        QTest::newRow("digits are not letters") << u"mp3 player"_s << QStringList { u"mp"_s, u"player"_s };
        QTest::newRow("other scripts")
            << u"\u4E2D\u6587 \u03B1\u03B2 \u0434\u0430 ok"_s << QStringList { u"ok"_s };
        // The emoji is a surrogate pair of two units, neither of them a letter, so b is found at
        // location 3.
        QTest::newRow("outside the basic plane") << u"a\U0001F600b"_s << QStringList { u"a"_s, u"b"_s };
        QTest::newRow("64 letters") << letters64 << QStringList { letters64 };
        // A run that is too long is dropped whole and not cut to 64. The next row shows that the
        // scan then goes on behind it.
        QTest::newRow("65 letters are no word") << letters65 << QStringList {};
        QTest::newRow("65 letters between words")
            << (u"one "_s + letters65 + u" two"_s) << QStringList { u"one"_s, u"two"_s };
        // The joiner counts towards the length: 32 + 1 + 32 = 65. The halves would fit on their
        // own but are not returned in its place.
        QTest::newRow("65 units with a joiner")
            << (QString(32, u'a') + u"'"_s + QString(32, u'b')) << QStringList {};
        QTest::newRow("empty") << QString() << QStringList {};
    }
    void wordsOfAText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(words(text), expected);
    }

    // In caret mode the index is a gap between units, so it also touches the word that ends there:
    // 5 in "hello world" is the space, yet it finds hello. The index may then equal the length,
    // 11. Outside caret mode it must be on a unit of the word itself.
    void wordAtAnIndex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("caret");
        QTest::addColumn<QString>("expected"); // empty: no word
        const QString hello = u"hello world"_s;
        QTest::newRow("caret after the first word") << hello << 5 << true << u"hello"_s;
        QTest::newRow("caret before the second word") << hello << 6 << true << u"world"_s;
        QTest::newRow("caret at the end") << hello << 11 << true << u"world"_s;
        QTest::newRow("caret at the start") << hello << 0 << true << u"hello"_s;
        QTest::newRow("space outside caret mode") << hello << 5 << false << QString();
        QTest::newRow("index at the end outside caret mode") << hello << 11 << false << QString();
        QTest::newRow("caret before punctuation") << u"hello, world"_s << 5 << true << u"hello"_s;
        // Units 1 and 2 are both spaces, so the caret touches no word on either side.
        QTest::newRow("caret between two spaces") << u"a  b"_s << 2 << true << QString();
        QTest::newRow("caret at the end after a space") << u"word "_s << 5 << true << QString();
        // Unit 3 is the apostrophe. As it joins n and t it is part of the word, while the hyphen
        // at the end of "end-" joins nothing and is not.
        QTest::newRow("on the apostrophe") << u"don't"_s << 3 << false << u"don't"_s;
        QTest::newRow("on a joiner without a letter after it") << u"end-"_s << 3 << false << QString();
        QTest::newRow("inside a 65-letter run") << letters65 << 30 << false << QString();
        QTest::newRow("negative index") << hello << -1 << false << QString();
        QTest::newRow("empty text") << QString() << 0 << true << QString();
    }
    void wordAtAnIndex()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(bool, caret);
        QFETCH(QString, expected);
        const auto range = wordRange(text, index, caret);
        QCOMPARE(range ? text.mid(range->location, range->length) : QString(), expected);
    }

    // The whole text, less the white space around it, has to be one word. So "mp3" and "Done."
    // give nothing here, although a search for all words finds "mp" in the first.
    void singleWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("surrounded by white space") << u"  word \n"_s << u"word"_s;
        QTest::newRow("two words") << u"Hello world"_s << QString();
        QTest::newRow("two hyphen-minus signs") << u"--"_s << QString();
        QTest::newRow("letters and a digit") << u"mp3"_s << QString();
        QTest::newRow("joined word") << u"well-known"_s << u"well-known"_s;
        QTest::newRow("70 letters") << QString(70, u'x') << QString();
        QTest::newRow("only spaces") << u"   "_s << QString();
        QTest::newRow("trailing punctuation") << u"Done."_s << QString();
    }
    void singleWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(singleWord(text).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestScreenWordTokenizer)
#include "tst_screen_word_tokenizer.moc"
