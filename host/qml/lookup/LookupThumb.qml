import QtQuick
import QtQuick.Shapes

// The entry's picture, 88 x 88 with rounded corners: a soft placeholder while it loads, then the
// picture cropped to fill; nothing at all when it cannot be loaded. The corners are painted in
// the card's surface colour over the picture, which needs no shader (the software scene graph
// has none).
Item {
    id: thumb
    required property string url
    required property var appearance
    readonly property bool failed: image.status === Image.Error

    objectName: "card-thumb"
    visible: !failed
    implicitWidth: 88
    implicitHeight: 88

    Rectangle {
        anchors.fill: parent
        radius: 12
        visible: image.status !== Image.Ready
        color: Qt.rgba(thumb.appearance.accentSoft.r, thumb.appearance.accentSoft.g,
                       thumb.appearance.accentSoft.b, thumb.appearance.accentSoft.a * 0.5)
    }
    Image {
        id: image
        objectName: "thumb-image"
        anchors.fill: parent
        visible: status === Image.Ready
        source: thumb.url
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        // Decoded no larger than the square needs at twice the scale.
        sourceSize: Qt.size(176, 176)
    }
    Shape {
        anchors.fill: parent
        visible: image.visible
        antialiasing: true
        ShapePath {
            fillColor: thumb.appearance.surface
            fillRule: ShapePath.OddEvenFill
            strokeWidth: -1
            PathSvg {
                path: "M0 0H88V88H0Z M12 0H76A12 12 0 0 1 88 12V76A12 12 0 0 1 76 88H12A12 12 0 0 1 0 76V12A12 12 0 0 1 12 0Z"
            }
        }
    }
}
