#include "features/review/review_text.h"

using namespace Qt::StringLiterals;

QString ReviewText::clock(qint64 ms)
{
    const qint64 total = qMax<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (h > 0)
        return QString::number(h) + u':' + two(m) + u':' + two(s);
    return QString::number(m) + u':' + two(s);
}

QString ReviewText::phonetic(const QString &stored)
{
    const auto strip = [](QChar c) { return c.isSpace() || c == u'/'; };
    qsizetype from = 0;
    qsizetype to = stored.size();
    while (from < to && strip(stored.at(from)))
        ++from;
    while (to > from && strip(stored.at(to - 1)))
        --to;
    if (from == to)
        return {};
    return u'/' + stored.mid(from, to - from) + u'/';
}
