import QtQuick
import Merlowave

// The one cover image of the app: a square with rounded corners, the image cropped to it.
// The accent gradient with the radio-wave glyph shows while there is no image: no address,
// still loading, or failed. With `decodeAtDisplaySize` the image is decoded at the drawn
// size in device pixels, else at its own size (never over 1024 px either way).
Item {
    id: cover
    objectName: "show-cover"
    property string coverUrl
    property real size: 48
    property real radius: 0
    property bool decodeAtDisplaySize: false
    readonly property bool imageShown: image.status === Image.Ready
    readonly property url imageSource: CatalogElements.coverSource(cover.coverUrl, cover.size, cover.radius,
        Screen.devicePixelRatio, cover.decodeAtDisplaySize)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Image {
        id: placeholder
        objectName: "show-cover-placeholder"
        anchors.fill: parent
        visible: !cover.imageShown
        smooth: true
        source: visible ? CatalogElements.placeholderSource(cover.size, cover.radius, Screen.devicePixelRatio,
            Theme.tokens.accentLight, Theme.tokens.accent) : ""
    }
    Image {
        id: image
        objectName: "show-cover-image"
        anchors.fill: parent
        visible: status === Image.Ready
        asynchronous: true
        smooth: true
        // Only images kept at their own size are drawn much smaller than they are.
        mipmap: !cover.decodeAtDisplaySize
        fillMode: Image.PreserveAspectCrop
        source: cover.imageSource
    }
}
