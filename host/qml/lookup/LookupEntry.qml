import QtQuick
import MerlowaveHost.Lookup

// The entry body: the no-definition note, the senses (beside the thumbnail when there is one),
// the sections in order, and the attribution line.
Column {
    id: entry
    required property var cardState
    required property var appearance
    required property QtObject panelModel
    readonly property bool hasThumb: cardState.thumb !== null && LookupRules.showsThumbnail(cardState.thumb)

    objectName: "entry-body"

    Text {
        textFormat: Text.PlainText
        objectName: "entry-no-definition"
        width: entry.width
        visible: entry.cardState.noDefinition !== null
        text: entry.cardState.noDefinition || ""
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: entry.appearance.secondaryText
    }
    Item {
        objectName: "entry-senses"
        width: entry.width
        readonly property bool thumbShown: entry.hasThumb && thumbLoader.item && !thumbLoader.item.failed
        implicitHeight: Math.max(senses.implicitHeight, thumbShown ? 88 : 0)
        visible: implicitHeight > 0
        height: implicitHeight
        Column {
            id: senses
            width: parent.thumbShown ? parent.width - 88 - 12 : parent.width
            Repeater {
                model: entry.cardState.senses
                LookupSense {
                    width: senses.width
                    appearance: entry.appearance
                }
            }
        }
        Loader {
            id: thumbLoader
            x: parent.width - 88
            active: entry.hasThumb
            sourceComponent: LookupThumb {
                url: entry.cardState.thumb
                appearance: entry.appearance
            }
        }
    }
    Repeater {
        model: entry.cardState.sections
        LookupSection {
            width: entry.width
            appearance: entry.appearance
            panelModel: entry.panelModel
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "entry-attribution"
        width: entry.width
        visible: entry.cardState.attribution !== null
        topPadding: 14
        text: entry.cardState.attribution || ""
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: entry.appearance.secondaryText
        opacity: 0.75
    }
}
