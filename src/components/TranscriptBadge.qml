import QtQuick
import QtQuick.Controls
import Merlowave

// An episode's transcript status as a small pill: nothing for "none"; queued, processing or
// ready ("Subtitles", with the outlined captions icon when only the original language exists).
Item {
    id: badge
    objectName: "transcript-badge"
    property string status: "none"
    property bool originalOnly: false
    readonly property bool shown: status === "queued" || status === "processing" || status === "ready"
    readonly property color background: status === "ready" ? Theme.tokens.successSoft
        : status === "processing" ? Theme.tokens.warningSoft : Theme.tokens.badgeNoneBackground
    readonly property color foreground: status === "ready" ? Theme.tokens.success
        : status === "processing" ? Theme.tokens.warning : Theme.tokens.badgeNoneForeground
    readonly property string iconName: status === "ready" ? (originalOnly ? "captions" : "captionsFilled")
        : status === "processing" ? "sync" : "clock"

    visible: shown
    implicitWidth: shown ? pill.width : 0
    implicitHeight: shown ? pill.height : 0

    Rectangle {
        id: pill
        width: content.implicitWidth + 14
        height: 20
        radius: 10
        color: badge.background
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 3
            PlayerIcon {
                objectName: "transcript-badge-icon-" + badge.iconName
                anchors.verticalCenter: parent.verticalCenter
                name: badge.iconName
                size: 12
                color: badge.foreground
            }
            Label {
                textFormat: Text.PlainText
                objectName: "transcript-badge-label"
                renderType: Text.NativeRendering
                anchors.verticalCenter: parent.verticalCenter
                text: badge.status === "ready" ? qsTr("showDetail.badge.ready")
                    : badge.status === "processing" ? qsTr("showDetail.badge.processing")
                    : qsTr("showDetail.badge.queued")
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: badge.foreground
            }
        }
    }
}
