#pragma once

#include "models/vocab_models.h"

#include <QColor>
#include <QDate>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class VocabularyController;
Q_MOC_INCLUDE("features/vocabulary/vocabulary_controller.h")

// The study calendar's geometry and dates: weeks are columns (oldest left, the current week
// last), Monday to Sunday are rows. Cells are 12 px, one every 15 px, after an 18 px weekday
// column and below a 14 px month strip plus 4 px.
namespace VocabCalendar {
constexpr int cell = 12;
constexpr int pitch = 15;
constexpr int labelWidth = 18;
constexpr int stripHeight = 18; // the month strip and the space under it
constexpr int blockHeight = stripHeight + 7 * cell + 6 * 3;

// The weeks that fit a content width: floor((width - 18 + 3) / 15), 1 to 53.
int weeksFor(double width);
int blockWidth(int weeks);
// The date in column `column` (0 leftmost), row `row` (0 Monday).
QDate cellDate(const QDate &today, int weeks, int column, int row);
// 0 for nothing, then 1-4, 5-9, 10-19, 20 and more.
int level(qint64 actions);
// The month (1-12) labelled over each column, 0 for none; the last two columns never carry one.
QList<int> monthLabels(const QDate &today, int weeks);
struct Cell {
    int column = 0;
    int row = 0;
    bool operator==(const Cell &) const = default;
};
// The cell under a point of the cells' area (gaps included), clamped to the grid.
Cell cellAt(double x, double y, int weeks);
// The bubble's left edge: centred on `centerX`, kept inside [0, band - width] (0 when wider).
double bubbleLeft(double centerX, double bubbleWidth, double bandWidth);
} // namespace VocabCalendar

// The heat map's cells, painted in one item, with the tapped-day selection. Weekday and month
// labels and the bubble are drawn by the card over it.
class VocabCalendarGrid : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VocabularyController *controller READ controller WRITE setController NOTIFY controllerChanged)
    // The width the card gives the grid; the weeks follow from it.
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(int weeks READ weeks NOTIFY layoutChanged)
    // Levels 0-4, then today's outline.
    Q_PROPERTY(QVariantList levelColors READ levelColors WRITE setLevelColors NOTIFY coloursChanged)
    Q_PROPERTY(QColor outlineColor READ outlineColor WRITE setOutlineColor NOTIFY coloursChanged)
    // [{x, month}] over the columns.
    Q_PROPERTY(QVariantList monthLabels READ monthLabelRows NOTIFY layoutChanged)
    Q_PROPERTY(int selectedColumn READ selectedColumn NOTIFY selectionChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    // {month, day, added, reviewed, studied} of the selected date; empty without one.
    Q_PROPERTY(QVariantMap selectedDay READ selectedDay NOTIFY selectionChanged)
    Q_PROPERTY(QPointF todayCell READ todayCell NOTIFY layoutChanged)
public:
    explicit VocabCalendarGrid(QQuickItem *parent = nullptr);

    VocabularyController *controller() const { return m_controller; }
    void setController(VocabularyController *controller);
    double availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(double width);
    int weeks() const { return m_weeks; }
    QVariantList levelColors() const;
    void setLevelColors(const QVariantList &colors);
    QColor outlineColor() const { return m_outline; }
    void setOutlineColor(const QColor &c);
    QVariantList monthLabelRows() const;
    int selectedColumn() const { return m_selected ? m_selected->column : -1; }
    int selectedRow() const { return m_selected ? m_selected->row : -1; }
    QVariantMap selectedDay() const;
    QPointF todayCell() const;
    QDate today() const { return m_today; }

    // A tap in the cells' area; true when it selected another cell (the moment for a click).
    Q_INVOKABLE bool tapAt(double x, double y);
    // The bubble's left edge for a bubble of that width over the selected cell.
    Q_INVOKABLE double bubbleX(double bubbleWidth) const
    {
        return VocabCalendar::bubbleLeft(
            VocabCalendar::labelWidth + VocabCalendar::pitch * selectedColumn() + 6, bubbleWidth,
            VocabCalendar::blockWidth(m_weeks));
    }
    // The activity or the day changed.
    Q_INVOKABLE void refresh();

    // For tests and the painter: the level of a cell, -1 for a day after today.
    int levelAt(int column, int row) const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void controllerChanged();
    void layoutChanged();
    void coloursChanged();
    void selectionChanged();

private:
    void setWeeksAndToday(int weeks, const QDate &today);

    QPointer<VocabularyController> m_controller;
    QMetaObject::Connection m_watch;
    VocabActivity m_activity;
    QDate m_today;
    double m_availableWidth = 0;
    int m_weeks = 1;
    QList<QColor> m_levels;
    QColor m_outline;
    std::optional<VocabCalendar::Cell> m_selected;
};
