#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>

// Tells whether a fraction moved to another drawn step (a pixel, a thousandth): a value that
// changes every few milliseconds is then announced only when what it draws changes.
class DrawnStep {
public:
    explicit DrawnStep(double steps = 1000)
        : m_steps(steps)
    { }

    void setSteps(double steps) { m_steps = std::max(1.0, steps); }

    // True when `fraction` falls on another step than the last one passed (or after reset()).
    bool moved(double fraction)
    {
        const qint64 step = std::isfinite(fraction) ? qint64(std::llround(fraction * m_steps)) : -1;
        if (step == m_last)
            return false;
        m_last = step;
        return true;
    }

    void reset() { m_last = -2; }

private:
    double m_steps;
    qint64 m_last = -2; // none yet
};
