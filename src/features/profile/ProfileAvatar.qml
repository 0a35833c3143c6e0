import QtQuick
import QtQuick.Controls
import Merlowave

// A round avatar: the picture, or a person on the primary container colour when there is
// none or it fails to load; while `busy`, a dark layer with a spinner over it. `source`, when
// set, is shown instead of `url` (a built-in picture or the cropped preview).
Item {
    id: root
    property string url
    property string source
    readonly property string shownSource: root.source.length > 0 ? root.source
        : ProfileScreens.avatarSource(root.url, Math.round(root.diameter), Screen.devicePixelRatio)
    readonly property bool local: root.shownSource.startsWith("qrc:") || root.shownSource.startsWith("data:")
    readonly property bool ready: root.local ? round.ready : picture.status === Image.Ready
    property real diameter: 44
    property bool busy: false
    width: diameter
    height: diameter

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.tokens.accentSoft
        visible: !root.ready
        Item {
            anchors.centerIn: parent
            width: root.diameter / 2
            height: root.diameter / 2
            Rectangle { x: parent.width * 0.3; y: 0; width: parent.width * 0.4; height: width; radius: width / 2; color: Theme.tokens.accent }
            Rectangle { x: parent.width * 0.1; y: parent.height * 0.5; width: parent.width * 0.8; height: parent.height * 0.45; radius: height / 2; color: Theme.tokens.accent }
        }
    }
    Image {
        id: picture
        objectName: "profile-avatar-image"
        anchors.fill: parent
        visible: !root.local && status === Image.Ready
        asynchronous: true
        smooth: true
        fillMode: Image.PreserveAspectCrop
        source: root.local ? "" : root.shownSource
    }
    RoundPicture {
        id: round
        objectName: "profile-avatar-round"
        anchors.fill: parent
        visible: root.local && ready
        source: root.local ? root.shownSource : ""
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "black"
        opacity: 0.35
        visible: root.busy
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: root.diameter / 2
        height: width
        running: root.busy
        visible: root.busy
    }
}
