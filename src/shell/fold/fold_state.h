#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <optional>

// Fold and hinge state. Nothing on this platform reports a hinge, so the scope always holds
// the default state; the rules stay here so layouts are written against them.
enum class HingeStatus { unknown, partiallyOpen, fullyOpen };
enum class FoldPosture { none, flat, book, tabletop };

struct FoldState {
    HingeStatus status = HingeStatus::unknown;
    std::optional<QRectF> hinge;

    FoldPosture posture() const;
    bool verticalDivision() const;
    QString toString() const;
    bool operator==(const FoldState &o) const { return status == o.status && hinge == o.hinge; }
};
size_t qHash(const FoldState &s, size_t seed = 0);

// The hinge's extent along one axis of a measured box; jitter below half a point is equal.
struct CreaseSpan {
    double start = 0;
    double end = 0;
    bool operator==(const CreaseSpan &o) const;
};
size_t qHash(const CreaseSpan &s, size_t seed = 0);

namespace Crease {
enum class Axis { horizontal, vertical };
// The span of `hinge` across `box` (window coordinates) for `axis`: only when the hinge splits
// the box along that axis and lies strictly inside it.
std::optional<CreaseSpan> spanFor(const FoldState &state, const QRectF &box, Axis axis);
// Gutter shading depth for a hinge angle in degrees (none: flat).
double gutterDepth(std::optional<double> angle);
} // namespace Crease

// The scope placed around every route. Inert here: default state, no angle, never changes.
class FoldScope : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString posture READ postureName NOTIFY stateChanged)
    Q_PROPERTY(bool hasHinge READ hasHinge NOTIFY stateChanged)
public:
    explicit FoldScope(QObject *parent = nullptr)
        : QObject(parent)
    { }
    FoldState state() const { return m_state; }
    std::optional<double> angle() const { return m_angle; }
    // Changes notify only when the state differs.
    void setState(const FoldState &state);
    QString postureName() const;
    bool hasHinge() const { return m_state.hinge.has_value(); }

    // The process-wide scope (the default state when none was set up).
    static FoldScope *instance();

Q_SIGNALS:
    void stateChanged();

private:
    FoldState m_state;
    std::optional<double> m_angle;
};
