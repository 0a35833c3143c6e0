import QtQuick
import QtQuick.Controls
import Merlowave

// "/feedback": a description, a way to reach the user and up to three screenshots, cleaned
// before they are attached. Leaving with a draft asks first. FeedbackFormController holds
// every rule; the page draws the fields and forwards input.
// The dialogs' bodies are components created elsewhere; the linter cannot follow ids into them.
// qmllint disable unqualified
Rectangle {
    id: page
    property var route
    property string pageName
    property var argument
    property int navId: 0
    // The route carries what the report is about (a show, an episode) in either layout.
    readonly property FeedbackFormController controller:
        SettingsScreens.createFeedbackForm(page.route ? page.route : page.argument, page.navId, page)
    property bool discarding: false
    // The navigator pops only without a draft (or once the discard was confirmed).
    readonly property bool canPop: !controller.hasDraft || discarding

    objectName: "feedback-page"
    color: Theme.tokens.pageBackground

    function navigator() { return LayoutRules.navigatorOf(page) || App.navigator }
    function close() {
        const nav = navigator()
        if (nav)
            nav.maybePop()
    }
    function confirmDiscard() {
        Dialogs.showConfirmDialog(page, qsTr("feedback.discard.confirm"), qsTr("feedback.discard.body"),
                                  { title: qsTr("feedback.discard.title"), cancelLabel: qsTr("feedback.discard.stay"),
                                    destructive: true },
                                  (yes) => { if (yes) { page.discarding = true; page.close() } })
    }
    function tryLeave() {
        if (page.canPop)
            page.close()
        else
            page.confirmDiscard()
    }
    // The root navigator's back action.
    function handleBack() {
        page.tryLeave()
        return false
    }
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        // Only the top closes: an open picture preview first.
        if (picker.opened)
            picker.close()
        else if (preview.opened)
            preview.close()
        else
            page.tryLeave()
    }

    Connections {
        target: page.controller
        function onSubmitted() { page.discarding = true; page.close() }
    }

    FeedbackPicturePicker {
        id: picker
        controller: page.controller
        onPicked: (urls) => page.controller.addFiles(urls)
    }

    FeedbackImagePreview {
        id: preview
        controller: page.controller
    }

    // A tap on the page takes the focus from the fields (not from the picker the tap opened).
    TapHandler { onTapped: if (!picker.opened) page.forceActiveFocus() }

    Item {
        id: titleBar
        width: parent.width
        height: 52
        z: 1
        AppBarBackButton {
            objectName: "feedback-back"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            popsRoute: false
            onBack: page.tryLeave()
        }
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("feedback.title")
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.scheme.onSurface
        }
    }

    component FieldBox: Rectangle {
        radius: 16
        color: Theme.tokens.surface
        border.width: 1
        border.color: Theme.alpha(Theme.tokens.separator, 0.6)
    }
    component FieldLabel: Label {
        property string key
        textFormat: Text.StyledText // rich: our own label text and colour
        text: qsTr(key) + " <font color=\"" + Theme.tokens.danger + "\">*</font>"
        font.pixelSize: 15
        font.weight: Font.Bold
        color: Theme.tokens.textPrimary
        topPadding: 8
    }
    component Counter: Label {
        textFormat: Text.PlainText
        property int count
        property int max
        property bool error
        anchors.right: parent.right
        text: count + " / " + max
        font.pixelSize: 12
        color: error ? Theme.tokens.danger : Theme.secondaryText
    }

    Flickable {
        id: flick
        anchors { top: titleBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: column.height + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            x: Math.max(20, (flick.width - width) / 2)
            y: 8
            width: Math.min(flick.width - 40, 700)
            spacing: 10

            Rectangle {
                objectName: "feedback-context"
                visible: page.controller.hasContext
                width: column.width
                height: contextColumn.implicitHeight + 24
                radius: 14
                color: Theme.tokens.accentSoft
                Column {
                    id: contextColumn
                    x: 14
                    y: 12
                    width: parent.width - 28
                    spacing: 4
                    Label { textFormat: Text.PlainText; text: qsTr("feedback.contextLabel"); font.pixelSize: 12; color: Theme.secondaryText }
                    Label {
                        objectName: "feedback-context-label"
                        width: parent.width
                        textFormat: Text.PlainText
                        text: page.controller.contextLabel
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.tokens.textPrimary
                    }
                }
            }

            FieldLabel { key: "feedback.descriptionLabel" }
            FieldBox {
                width: column.width
                height: descriptionField.height + images.height + 28
                AppTextArea {
                    id: descriptionField
                    textFormat: TextEdit.PlainText
                    objectName: "feedback-description-field"
                    x: 4
                    y: 4
                    width: parent.width - 8
                    height: Math.max(6 * 22 + 16, implicitHeight)
                    wrapMode: TextEdit.Wrap
                    placeholderText: qsTr("feedback.descriptionHint")
                    placeholderTextColor: Theme.secondaryText
                    color: Theme.tokens.textPrimary
                    font.pixelSize: 15
                    background: Item {}
                    // Tab leaves the description for the pictures and the rest of the form
                    // instead of typing a tab.
                    Keys.onTabPressed: (event) => {
                        descriptionField.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        event.accepted = true
                    }
                    Keys.onBacktabPressed: (event) => {
                        descriptionField.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        event.accepted = true
                    }
                    onTextChanged: {
                        const kept = page.controller.setDescription(text)
                        if (kept !== text) {
                            const at = Math.min(cursorPosition, kept.length)
                            text = kept
                            cursorPosition = at
                        }
                    }
                }
                Row {
                    id: images
                    x: 14
                    anchors { top: descriptionField.bottom; topMargin: 6 }
                    spacing: 10
                    height: 72
                    Repeater {
                        model: page.controller.thumbnails
                        Item {
                            id: thumb
                            required property string modelData
                            required property int index
                            objectName: "feedback-image-" + index
                            width: 72
                            height: 72
                            Image {
                                anchors.fill: parent
                                source: thumb.modelData
                                fillMode: Image.PreserveAspectCrop
                                TapHandler { onTapped: preview.openAt(thumb.index) }
                            }
                            AppButton {
                                objectName: "feedback-image-remove-" + thumb.index
                                width: 24
                                height: 24
                                padding: 0
                                anchors { right: parent.right; top: parent.top; margins: -6 }
                                text: "\u00D7"
                                font.pixelSize: 14
                                onClicked: page.controller.removeImage(thumb.index)
                            }
                        }
                    }
                    Rectangle {
                        id: addImage
                        objectName: "feedback-add-image"
                        visible: page.controller.imageCount < 3
                        activeFocusOnTab: page.controller.canAddImage
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("feedback.picker.title")
                        Keys.onReturnPressed: picker.openPicker()
                        Keys.onEnterPressed: picker.openPicker()
                        Keys.onSpacePressed: picker.openPicker()
                        width: 72
                        height: 72
                        radius: 12
                        color: Theme.tokens.pageBackground
                        border.width: 1
                        border.color: Theme.tokens.separator
                        opacity: page.controller.canAddImage ? 1 : 0.5
                        Label {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: page.controller.picking ? "\u2026" : "+"
                            font.pixelSize: 26
                            color: Theme.secondaryText
                        }
                        FocusRing { shown: addImage.activeFocus; ringRadius: 12 }
                        TapHandler {
                            enabled: page.controller.canAddImage
                            onTapped: picker.openPicker()
                        }
                    }
                }
            }
            Item {
                width: column.width
                height: descCounter.height
                Counter {
                    id: descCounter
                    objectName: "feedback-description-counter"
                    count: page.controller.descriptionLength
                    max: 500
                    error: page.controller.descriptionCounterError
                }
            }

            FieldLabel { key: "feedback.contactLabel" }
            FieldBox {
                width: column.width
                height: contactField.height + 8
                AppTextField {
                    id: contactField
                    objectName: "feedback-contact-field"
                    x: 4
                    y: 4
                    width: parent.width - 8
                    placeholderText: qsTr("feedback.contactHint")
                    placeholderTextColor: Theme.secondaryText
                    color: Theme.tokens.textPrimary
                    font.pixelSize: 15
                    background: Item {}
                    onTextChanged: {
                        const kept = page.controller.setContact(text)
                        if (kept !== text)
                            text = kept
                    }
                }
            }
            Item {
                width: column.width
                height: contactCounter.height
                Counter {
                    id: contactCounter
                    objectName: "feedback-contact-counter"
                    count: page.controller.contactLength
                    max: 50
                    error: page.controller.contactCounterError
                }
            }

            Item { width: 1; height: 8 }
            AppButton {
                id: submit
                objectName: "feedback-submit"
                width: column.width
                height: 52
                enabled: page.controller.canSubmit
                highlighted: true
                text: page.controller.submitting ? "" : qsTr("feedback.submit")
                font.pixelSize: 16
                font.weight: Font.Bold
                onClicked: { page.forceActiveFocus(); page.controller.submit() }
                BusyIndicator {
                    anchors.centerIn: parent
                    height: 28
                    width: 28
                    running: page.controller.submitting
                    visible: running
                }
            }
        }
    }
}
