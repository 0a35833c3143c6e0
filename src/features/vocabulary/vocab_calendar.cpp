/*
 * Lays out a calendar of study activity, paints it as coloured cells and tracks the tapped day.
 * The free functions hold the arithmetic between widths, cells and dates; the grid item feeds them
 * its number of weeks and its current day. Changes to either go through setWeeksAndToday(), which
 * also drops the selection, while refresh() fetches new activity from the controller. Painting and
 * the selected day's counts both look dates up in that stored activity.
 */
#include "features/vocabulary/vocab_calendar.h"

#include "features/vocabulary/vocabulary_controller.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace VocabCalendar {

int weeksFor(double width)
{
    if (!std::isfinite(width))
        return 1;
    // The last column has no gap after it, hence the + 3. A width of 300 gives 285 / 15 = 19
    // weeks, and blockWidth(19) is 300 again; 299 gives 18. Clamping comes before the cast, so a
    // huge width can't overflow the int.
    const double weeks = std::floor((width - labelWidth + 3) / pitch);
    return int(std::clamp(weeks, 1.0, 53.0));
}

int blockWidth(int weeks)
{
    return labelWidth + pitch * weeks - 3;
}

QDate cellDate(const QDate &today, int weeks, int column, int row)
{
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so this is the Monday of the current
    // week. With 4 weeks, column 2 goes back (4 - 1 - 2) * 7 = 7 days from it, to last week. Rows
    // after today in the last column give future dates.
    const QDate monday = today.addDays(-(today.dayOfWeek() - 1));
    return monday.addDays(row - qint64(weeks - 1 - column) * 7);
}

int level(qint64 actions)
{
    if (actions <= 0)
        return 0;
    if (actions < 5)
        return 1;
    if (actions < 10)
        return 2;
    if (actions < 20)
        return 3;
    return 4;
}

QList<int> monthLabels(const QDate &today, int weeks)
{
    QList<int> labels(std::max(weeks, 0), 0);
    for (int c = 0; c <= weeks - 3; ++c) {
        const QDate mon = cellDate(today, weeks, c, 0);
        const QDate sun = mon.addDays(6);
        // A Sunday on the 7th or earlier means that this week holds the 1st of a month, so the
        // column is labelled with that month. With fewer than three weeks the loop doesn't run and
        // no label is set.
        if (sun.day() <= 7)
            labels[c] = sun.month();
        else if (c == 0 && mon.day() <= 21)
            labels[c] = mon.month();
    }
    return labels;
}

Cell cellAt(double x, double y, int weeks)
{
    // A gap counts with the cell to its left or above it: x = 44 gives 2.93, so column 2, whose
    // cell spans 30 to 42. The inner max keeps the upper bound from falling below 0, which
    // std::clamp requires.
    const int column = std::clamp(int(std::floor(x / pitch)), 0, std::max(weeks - 1, 0));
    const int row = std::clamp(int(std::floor(y / pitch)), 0, 6);
    return { column, row };
}

double bubbleLeft(double centerX, double bubbleWidth, double bandWidth)
{
    // Tested first because std::clamp needs an upper bound that isn't negative. In a band of 300,
    // a bubble of 100 centred on 290 would start at 240 and is moved to 200.
    if (bubbleWidth >= bandWidth)
        return 0;
    return std::clamp(centerX - bubbleWidth / 2, 0.0, bandWidth - bubbleWidth);
}

} // namespace VocabCalendar

VocabCalendarGrid::VocabCalendarGrid(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_today = QDate::currentDate();
    setImplicitWidth(VocabCalendar::blockWidth(m_weeks));
    setImplicitHeight(VocabCalendar::blockHeight);
}

void VocabCalendarGrid::setController(VocabularyController *controller)
{
    if (m_controller == controller)
        return;
    disconnect(m_watch);
    m_controller = controller;
    if (controller)
        m_watch = connect(controller, &SavedWordsSource::changed, this, &VocabCalendarGrid::refresh);
    Q_EMIT controllerChanged();
    refresh();
}

void VocabCalendarGrid::setAvailableWidth(double width)
{
    if (qFuzzyCompare(m_availableWidth, width))
        return;
    m_availableWidth = width;
    setWeeksAndToday(VocabCalendar::weeksFor(width), m_today);
}

void VocabCalendarGrid::refresh()
{
    const QDate today = m_controller ? m_controller->localNow().date() : QDate::currentDate();
    if (m_controller)
        m_activity = m_controller->activity();
    // Compared before the next call overwrites m_today. On a new day that call already announces
    // the layout and repaints, so the block below covers only an unchanged day.
    const bool sameLayout = today == m_today;
    setWeeksAndToday(m_weeks, today);
    if (sameLayout) {
        Q_EMIT selectionChanged(); // the selected day's counts may have changed
        update();
    }
}

void VocabCalendarGrid::setWeeksAndToday(int weeks, const QDate &today)
{
    if (weeks == m_weeks && today == m_today)
        return;
    m_weeks = weeks;
    m_today = today;
    // Another width in weeks or another day: the selection named another date.
    const bool hadSelection = m_selected.has_value();
    // Cleared before layoutChanged() goes out, so its listeners can't read the old cell against
    // the new dates.
    m_selected.reset();
    setImplicitWidth(VocabCalendar::blockWidth(m_weeks));
    Q_EMIT layoutChanged();
    if (hadSelection)
        Q_EMIT selectionChanged();
    update();
}

QVariantList VocabCalendarGrid::levelColors() const
{
    QVariantList out;
    for (const QColor &c : m_levels)
        out.append(c);
    return out;
}

void VocabCalendarGrid::setLevelColors(const QVariantList &colors)
{
    QList<QColor> next;
    for (const QVariant &v : colors)
        next.append(v.value<QColor>());
    if (next == m_levels)
        return;
    m_levels = next;
    Q_EMIT coloursChanged();
    update();
}

void VocabCalendarGrid::setOutlineColor(const QColor &c)
{
    if (c == m_outline)
        return;
    m_outline = c;
    Q_EMIT coloursChanged();
    update();
}

QVariantList VocabCalendarGrid::monthLabelRows() const
{
    QVariantList rows;
    const QList<int> labels = VocabCalendar::monthLabels(m_today, m_weeks);
    for (int c = 0; c < labels.size(); ++c) {
        if (labels.at(c) > 0)
            rows.append(QVariantMap { { u"x"_s, VocabCalendar::labelWidth + VocabCalendar::pitch * c },
                { u"month"_s, labels.at(c) } });
    }
    return rows;
}

QVariantMap VocabCalendarGrid::selectedDay() const
{
    if (!m_selected)
        return {};
    const QDate d = VocabCalendar::cellDate(m_today, m_weeks, m_selected->column, m_selected->row);
    // A date without an entry yields a default-constructed day.
    const VocabActivityDay day = m_activity.days.value(d);
    return { { u"month"_s, d.month() }, { u"day"_s, d.day() }, { u"added"_s, day.added },
        { u"reviewed"_s, day.reviewed }, { u"studied"_s, day.added + day.reviewed != 0 } };
}

QPointF VocabCalendarGrid::todayCell() const
{
    return { double(m_weeks - 1), double(m_today.dayOfWeek() - 1) };
}

int VocabCalendarGrid::levelAt(int column, int row) const
{
    const QDate d = VocabCalendar::cellDate(m_today, m_weeks, column, row);
    if (d > m_today)
        return -1;
    const VocabActivityDay day = m_activity.days.value(d);
    return VocabCalendar::level(day.added + day.reviewed);
}

bool VocabCalendarGrid::tapAt(double x, double y)
{
    const VocabCalendar::Cell cell = VocabCalendar::cellAt(x, y, m_weeks);
    // A tap on a day after today leaves the selection as it is and sends no signal.
    if (VocabCalendar::cellDate(m_today, m_weeks, cell.column, cell.row) > m_today)
        return false;
    const bool other = !m_selected || !(*m_selected == cell);
    if (other)
        m_selected = cell;
    else
        m_selected.reset();
    // Sent both for a new cell and for a second tap on the selected one, which clears it; only the
    // first case returns true.
    Q_EMIT selectionChanged();
    return other;
}

void VocabCalendarGrid::paint(QPainter *painter)
{
    using namespace VocabCalendar;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (int c = 0; c < m_weeks; ++c) {
        for (int r = 0; r < 7; ++r) {
            const int lv = levelAt(c, r);
            if (lv < 0)
                continue;
            const QRectF box(labelWidth + pitch * c, stripHeight + pitch * r, cell, cell);
            // Grey stands in for a level that has no colour, for example before levelColors is
            // set.
            painter->setBrush(lv < m_levels.size() ? m_levels.at(lv) : QColor(Qt::gray));
            painter->drawRoundedRect(box, 3, 3);
        }
    }
    const QPointF t = todayCell();
    const QRectF today(labelWidth + pitch * t.x(), stripHeight + pitch * t.y(), cell, cell);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(m_outline, 1.5));
    // The 1.5 px pen is centred on its path, so an inset of half that keeps the whole outline
    // inside the cell.
    painter->drawRoundedRect(today.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
}
