import QtQuick

// A one-line notice on a capsule; the bubble takes the size of its text (never wrapped, cut only
// past 1000 points) with 2 of margin around the capsule.
Item {
    id: toast
    property string message
    property var appearance: ({})

    objectName: "toast"
    implicitWidth: capsule.width + 4
    implicitHeight: capsule.height + 4

    Rectangle {
        id: capsule
        x: 2
        y: 2
        width: label.width + 28
        height: label.implicitHeight + 18
        radius: height / 2
        color: toast.appearance.surface || "white"
        border.width: 1
        border.color: toast.appearance.separator || "#1a000000"
        Text {
            id: label
            objectName: "toast-message"
            x: 14
            y: 9
            width: Math.min(implicitWidth, 1000)
            text: toast.message
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: toast.appearance.text || "black"
        }
    }
}
