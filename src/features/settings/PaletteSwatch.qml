import QtQuick
import Merlowave

// A filled circle showing one palette: its lighter accent at the top left to its accent at the
// bottom right (a vertical gradient turned by 45 degrees; the circle hides the turn).
Rectangle {
    id: swatch
    property var colors: [Theme.tokens.accentLight, Theme.tokens.accent]
    property real diameter: 14
    width: diameter
    height: diameter
    radius: diameter / 2
    rotation: -45
    // Turned, the circle's edge is drawn smooth only with antialiasing asked for.
    antialiasing: true
    gradient: Gradient {
        GradientStop { position: 0; color: swatch.colors[0] }
        GradientStop { position: 1; color: swatch.colors[1] }
    }
}
