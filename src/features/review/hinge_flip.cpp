/*
 * Maps hinge angles to a turn fraction once a fold has armed it; a missing angle disarms it.
 */
#include "features/review/hinge_flip.h"

#include <algorithm>

std::optional<double> HingeFlip::update(std::optional<double> angle)
{
    if (!angle) {
        m_armed = false;
        return std::nullopt;
    }
    if (*angle <= foldedAngle) {
        m_armed = true;
        return 0.0;
    }
    // Opening without folding first does nothing.
    if (!m_armed)
        return std::nullopt;
    // Angles of 165 degrees and wider give 1.
    return std::clamp((*angle - foldedAngle) / turnSpan, 0.0, 1.0);
}
