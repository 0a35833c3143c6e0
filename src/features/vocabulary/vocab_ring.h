#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The overview card's ring: one arc per group with words, in group order clockwise from twelve
// o'clock, 16 px of arc apart; a share too small for its gap shows as a dot.
namespace VocabRing {
constexpr double stroke = 13;
struct Arc {
    int segment = 0; // index into the counts
    double start = 0; // radians, clockwise from three o'clock
    double sweep = 0; // radians; 2*pi: the whole circle
    bool operator==(const Arc &) const = default;
};
// Empty when no count is above 0 (only the track shows).
QList<Arc> arcs(const QList<int> &counts, double radius);
} // namespace VocabRing

class VocabRingItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(VocabRing)
    Q_PROPERTY(QVariantList counts READ counts WRITE setCounts NOTIFY changed)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY changed)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
public:
    explicit VocabRingItem(QQuickItem *parent = nullptr);
    QVariantList counts() const;
    void setCounts(const QVariantList &counts);
    QVariantList colors() const;
    void setColors(const QVariantList &colors);
    QColor trackColor() const { return m_track; }
    void setTrackColor(const QColor &c);
    void paint(QPainter *painter) override;
Q_SIGNALS:
    void changed();

private:
    QList<int> m_counts;
    QList<QColor> m_colors;
    QColor m_track;
};
