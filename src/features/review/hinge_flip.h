#pragma once

#include <optional>

// Turns a hinge angle (degrees) into how far the flashcard has turned: folding to 110 degrees
// or less arms it, opening again turns the card, half a turn at 137.5 degrees.
class HingeFlip {
public:
    static constexpr double foldedAngle = 110.0;
    static constexpr double turnSpan = 55.0;

    std::optional<double> update(std::optional<double> angle);
    void reset() { m_armed = false; }
    bool armed() const { return m_armed; }

private:
    bool m_armed = false;
};
