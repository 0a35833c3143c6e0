import QtQuick
import QtQuick.Controls
import Merlowave

// The card's body inside DictionaryCardHost: the word and the state of its lookup. The full
// card (entry content, actions) replaces this file; the host hands it `host` (close(result)),
// the controller, `floating`, `allowAddVocab` and `actions`, and reads `scrollOffset` and
// `mdictPageAtTop` for the sheet's drag.
Item {
    id: body
    property var host: null
    property var controller: null
    property bool floating: false
    property bool allowAddVocab: true
    property var actions: null
    readonly property real scrollOffset: flick.contentY
    property bool mdictPageAtTop: true

    objectName: "dictionary-card-body"
    implicitHeight: 280

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 20
        contentHeight: column.implicitHeight
        clip: true
        Column {
            id: column
            width: flick.width
            spacing: 12
            Text {
                objectName: "dictionary-card-word"
                text: body.controller ? body.controller.currentWord : ""
                font.pixelSize: 24
                font.bold: true
                color: Theme.tokens.textPrimary
            }
            Text {
                objectName: "dictionary-card-state"
                text: !body.controller ? "" : body.controller.loading ? qsTr("common.loading")
                    : (body.controller.errorKind !== "" ? qsTr("dict.error.generic") : "")
                color: Theme.tokens.textSecondary
            }
        }
    }
}
