/*
 * Cleans a text and sorts it into Ok, TooLong or Invalid, with patterns compiled once on first
 * use.
 */
#include "utils/detail_query.h"

#include "utils/text_spaces.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

DetailQuery normalizeDetailQuery(const QString &text)
{
    static const QRegularExpression leading(
        u"^[\\p{P}\\s]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression trailing(
        u"[\\p{P}\\s]+$"_s, QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(u"[A-Za-z]+(?:['\u2019 -]+[A-Za-z]+)*"_s));
    QString t = TextSpaces::trimmed(TextSpaces::collapsed(text));
    // The anchors limit stripping to the two ends: "(well-known)," becomes "well-known" and keeps
    // its inner hyphen.
    t.remove(leading);
    t.remove(trailing);
    // Testing the shape first makes a long text with a digit in it Invalid, not TooLong.
    if (t.isEmpty() || !shape.match(t).hasMatch())
        return { DetailQueryStatus::Invalid, {} };
    if (t.toUcs4().size() > 64)
        return { DetailQueryStatus::TooLong, {} };
    return { DetailQueryStatus::Ok, t };
}
