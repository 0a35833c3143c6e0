import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import MerlowaveHost.Lookup

// The lookup card: the header (back, word, online dictionaries, settings; for an entry the
// base form and the pronunciations), then the body: the status view in a scrolled area up to
// 384 high, or an online dictionary's page. Everything comes from the panel model; the card
// reports its height there, and the panel follows it.
Item {
    id: card
    required property QtObject panelModel

    readonly property var cardState: panelModel.state
    readonly property var appearance: panelModel.appearance
    readonly property var webLink: panelModel.webLink
    readonly property bool pageOpen: webLink !== null && webLink !== undefined
    readonly property bool entryHeader: cardState.status === "entry" && !pageOpen
    readonly property string status: cardState.status
    // The natural height of the scrolled body (its status view).
    readonly property real bodyHeight: statusView.implicitHeight
    readonly property real reportedHeight: LookupRules.cardHeight(header.implicitHeight, bodyHeight, pageOpen)

    objectName: "lookup-card"
    implicitWidth: 400
    implicitHeight: reportedHeight
    palette.window: appearance.surface
    palette.windowText: appearance.text
    palette.text: appearance.text
    palette.base: appearance.surface
    palette.toolTipBase: appearance.dark ? "#2c2c2e" : "#ffffff"
    palette.toolTipText: appearance.dark ? "#ffffff" : "#000000"

    onReportedHeightChanged: panelModel.contentHeight = reportedHeight
    Component.onCompleted: panelModel.contentHeight = reportedHeight

    Rectangle {
        objectName: "card-frame"
        anchors.fill: parent
        radius: 16
        color: card.appearance.surface
        border.width: 1
        border.color: card.appearance.separator
    }

    Column {
        id: content
        x: 16
        y: 16
        width: 368
        spacing: 10

        Column {
            id: header
            objectName: "card-header"
            width: parent.width
            spacing: 6

            RowLayout {
                objectName: "card-title-row"
                width: parent.width
                spacing: 4

                LookupIconButton {
                    objectName: "card-back"
                    visible: card.pageOpen || card.cardState.canGoBack
                    systemName: "chevron.left"
                    help: card.appearance.strings.back || ""
                    color: card.appearance.text
                    onClicked: {
                        // An open page closes first; only then does Back go to the previous word.
                        if (card.pageOpen)
                            card.panelModel.closeLink()
                        else
                            card.panelModel.send("back", {})
                    }
                }
                Text {
                    objectName: "card-word"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    text: card.cardState.word
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 24
                    font.weight: Font.ExtraBold
                    color: card.appearance.text
                }
                Item {
                    Layout.preferredWidth: 8
                }
                Repeater {
                    model: card.cardState.links
                    LookupLinkButton {
                        required property var modelData
                        required property int index
                        link: modelData
                        color: card.appearance.text
                        onClicked: card.panelModel.openLink(index)
                    }
                }
                LookupIconButton {
                    objectName: "card-settings"
                    systemName: "gearshape"
                    help: card.appearance.strings.settings || ""
                    color: card.appearance.text
                    onClicked: card.panelModel.send("openSettings", {})
                }
            }

            Row {
                objectName: "card-base-form"
                visible: card.entryHeader && card.cardState.baseForm !== null
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.cardState.baseForm ? card.cardState.baseForm.label : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: card.appearance.secondaryText
                }
                LookupChip {
                    objectName: "base-form-chip"
                    anchors.verticalCenter: parent.verticalCenter
                    chipText: card.cardState.baseForm ? card.cardState.baseForm.word : ""
                    emphasized: true
                    appearance: card.appearance
                    onClicked: card.panelModel.send("related", { "word": card.cardState.baseForm.word })
                }
            }

            Loader {
                width: parent.width
                active: card.entryHeader
                visible: active && item !== null && item.hasContent
                sourceComponent: LookupPhonetics {
                    width: header.width
                    cardState: card.cardState
                    appearance: card.appearance
                    panelModel: card.panelModel
                }
            }
        }

        Flickable {
            id: body
            objectName: "card-body"
            visible: !card.pageOpen
            width: parent.width
            height: LookupRules.bodyViewportHeight(card.bodyHeight, header.implicitHeight)
            contentWidth: width
            contentHeight: statusView.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // In the card's right padding, clear of the content.
            ScrollBar.vertical: ScrollBar {
                objectName: "card-scroll-bar"
                parent: card
                x: card.width - 11
                y: content.y + body.y
                height: body.height
                policy: body.contentHeight > body.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                width: 6
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 3
                    color: card.appearance.text
                    opacity: 0.25
                }
                background: Item {}
            }

            Item {
                id: statusView
                width: body.width
                implicitHeight: shown ? shown.implicitHeight : 0
                readonly property Item shown: card.status === "error" ? errorView
                    : card.status === "entry" && card.cardState.mdict !== null ? mdictView
                    : card.status === "entry" ? entryView
                    : loadingView

                Item {
                    id: loadingView
                    objectName: "status-loading"
                    visible: statusView.shown === loadingView
                    width: parent.width
                    implicitHeight: 72
                    LookupSpinner {
                        anchors.centerIn: parent
                        color: card.appearance.text
                    }
                }
                Loader {
                    id: errorView
                    width: parent.width
                    active: statusView.shown === errorView
                    visible: active
                    sourceComponent: LookupErrorBlock {
                        width: statusView.width
                        cardState: card.cardState
                        appearance: card.appearance
                        panelModel: card.panelModel
                    }
                }
                Loader {
                    id: mdictView
                    width: parent.width
                    active: statusView.shown === mdictView
                    visible: active
                    sourceComponent: Column {
                        width: statusView.width
                        spacing: 8
                        LookupMdictPage {
                            width: parent.width
                            // Room for the note below, so it is never cut by the card's edge.
                            height: LookupRules.mdictPageHeight(missingNote.visible ? missingNote.implicitHeight : 0,
                                                                header.implicitHeight)
                            mdict: card.cardState.mdict
                            appearance: card.appearance
                            panelModel: card.panelModel
                        }
                        Text {
                            id: missingNote
                            objectName: "mdict-missing"
                            width: parent.width
                            visible: card.cardState.mdict.missing !== null
                            text: card.cardState.mdict.missing || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: card.appearance.secondaryText
                        }
                    }
                }
                Loader {
                    id: entryView
                    width: parent.width
                    active: statusView.shown === entryView
                    visible: active
                    sourceComponent: LookupEntry {
                        width: statusView.width
                        cardState: card.cardState
                        appearance: card.appearance
                        panelModel: card.panelModel
                    }
                }
            }
        }

        Loader {
            width: parent.width
            height: 390
            active: card.pageOpen
            visible: active
            sourceComponent: LookupOnlinePage {
                link: card.webLink
                appearance: card.appearance
                panelModel: card.panelModel
            }
        }
    }
}
