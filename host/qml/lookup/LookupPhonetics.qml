import QtQuick
import QtQuick.Layouts

// The entry's pronunciations: one line per group of parts (each part's labels, phonetic and
// speak button), the tags at the end of the first line; without phonetics, the general speak
// button and the tags alone. Lines never wrap: what does not fit is cut with an ellipsis.
Column {
    id: block
    required property var cardState
    required property var appearance
    required property QtObject panelModel

    readonly property var groups: cardState.phonetics
    readonly property var tags: cardState.tags
    // Only the first group decides whether the accents replace the general button.
    readonly property bool hasAccent: groups.length > 0
        && groups[0].some(part => part.speakAccent !== null)
    readonly property string speakHelp: appearance.strings.speak || ""
    readonly property bool hasContent: groups.length > 0 || cardState.speak || tags.length > 0

    function tagPieces() {
        const list = []
        for (const tag of tags) {
            list.push({ "kind": "bar" })
            list.push({ "kind": "tag", "text": tag })
        }
        return list
    }

    // A line as a flat list of pieces, so one layout decides what gives way.
    function linePieces(groupIndex) {
        const list = []
        groups[groupIndex].forEach((part, i) => {
            if (part.groupLabel !== null)
                list.push({ "kind": "small", "text": part.groupLabel })
            if (part.label.length > 0)
                list.push({ "kind": "small", "text": part.label })
            list.push({ "kind": "phonetic", "text": part.text })
            if (part.speakAccent !== null)
                list.push({ "kind": "accent", "accent": part.speakAccent })
            else if (groupIndex === 0 && i === 0 && cardState.speak && !hasAccent)
                list.push({ "kind": "general" })
        })
        return groupIndex === 0 ? list.concat(tagPieces()) : list
    }

    objectName: "card-phonetics"
    visible: hasContent
    spacing: 2

    Repeater {
        model: block.groups.length > 0 ? block.groups.length : (block.hasContent ? 1 : 0)
        RowLayout {
            id: line
            required property int index
            objectName: block.groups.length > 0 ? "phonetic-row" : "speak-row"
            width: block.width
            spacing: 6
            clip: true

            Repeater {
                model: block.groups.length > 0 ? block.linePieces(line.index)
                     : (block.cardState.speak ? [{ "kind": "general" }] : []).concat(block.tagPieces())
                LookupPhoneticPiece {
                    appearance: block.appearance
                    panelModel: block.panelModel
                    speakHelp: block.speakHelp
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
