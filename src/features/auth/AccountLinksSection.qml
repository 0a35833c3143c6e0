import QtQuick
import QtQuick.Controls
import Merlowave

// "Linked Accounts" in the Settings tab: a row that folds open the sign-in methods of the
// signed-in account (the browser providers and the phone). The rules are AccountLinksController's.
// The chevron and the rows are components made elsewhere; the linter cannot follow ids into them.
// qmllint disable unqualified
Column {
    id: section
    objectName: "account-links-section"
    readonly property AccountLinksController controller: AccountLinkScreens.createLinksSection(section)
    width: parent ? parent.width : implicitWidth

    Connections {
        target: section.controller
        function onBrowserWaitStarted(wait) {
            const dialog = waitComponent.createObject(section, { pending: wait })
            dialog.closed.connect(function() {
                if (section)
                    dialog.destroy()
            })
            dialog.openFrom(section)
        }
    }
    Component {
        id: waitComponent
        BrowserAuthWaitDialog {}
    }

    SettingsTile {
        objectName: "account-links-header"
        icon: "\u221E"
        title: qsTr("auth.social.methods")
        tappable: !section.controller.busy
        trailing: Component {
            SettingsTrailingChevron {
                objectName: "account-links-chevron"
                horizontalAlignment: Text.AlignHCenter
                width: 14
                rotation: section.controller.expanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 180 } }
            }
        }
        onTapped: section.controller.toggle()
    }

    Column {
        id: content
        objectName: "account-links-content"
        visible: section.controller.expanded
        width: section.width

        Rectangle {
            x: 52
            width: parent.width - 52
            height: 1
            color: Theme.tokens.separator
            opacity: 0.3
        }

        // The user could not be loaded.
        Item {
            visible: section.controller.errorKey.length > 0
            width: parent.width
            height: visible ? errorColumn.implicitHeight + 24 : 0
            Column {
                id: errorColumn
                x: 52
                y: 12
                width: parent.width - 52 - 16
                spacing: 6
                Label {
                    textFormat: Text.PlainText
                    objectName: "account-links-error"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr(section.controller.errorKey)
                    font.pixelSize: 14
                    color: Theme.scheme.error
                }
                AppButton {
                    objectName: "account-links-retry"
                    flat: true
                    leftPadding: 0
                    text: qsTr("common.retry")
                    textColor: Theme.tokens.accent
                    onClicked: section.controller.refresh()
                }
            }
        }

        Item {
            visible: section.controller.errorKey.length === 0 && !section.controller.loaded
            width: parent.width
            height: visible ? 56 : 0
            BusyIndicator {
                objectName: "account-links-loading"
                anchors.centerIn: parent
                width: 28
                height: 28
                running: parent.visible
                palette.dark: Theme.tokens.accent
            }
        }

        Column {
            objectName: "account-links-rows"
            visible: section.controller.errorKey.length === 0 && section.controller.loaded
            width: parent.width

            Repeater {
                model: section.controller.rows
                delegate: LinkRow {
                    required property var modelData
                    objectName: "account-link-row-" + modelData.provider
                    label: modelData.labelKey.indexOf(".") >= 0 ? qsTr(modelData.labelKey) : modelData.labelKey
                    iconName: modelData.provider === "google" ? "" : modelData.provider
                    imageSource: modelData.provider === "google" ? "qrc:/assets/icons/google_g.png" : ""
                    iconColor: modelData.provider === "wechat" ? "#07C160" : Theme.tokens.textPrimary
                    buttonName: "account-link-button-" + modelData.provider
                    buttonText: modelData.linked ? qsTr("auth.social.unlink") : qsTr("auth.social.link")
                    buttonDestructive: modelData.linked
                    buttonEnabled: modelData.enabled
                    onClicked: section.controller.change(modelData.provider)
                }
            }
            LinkRow {
                objectName: "account-link-row-phone"
                iconName: "phone"
                label: section.controller.hasPhone
                    ? qsTr("auth.social.phoneEnding").replace("@digits", section.controller.phoneDigits)
                    : qsTr("profile.phone")
                buttonName: "account-link-button-phone"
                buttonShown: !section.controller.hasPhone
                buttonText: qsTr("auth.social.link")
                buttonEnabled: !section.controller.busy
                onClicked: section.controller.linkPhone()
            }
            // While a change runs: a thin bar with a moving accent segment.
            Item {
                id: busyBar
                objectName: "account-links-busy"
                visible: section.controller.busy
                x: 16
                width: parent.width - 32
                height: 3
                clip: true
                Rectangle {
                    anchors.fill: parent
                    radius: 1.5
                    color: Theme.tokens.separator
                }
                Rectangle {
                    id: runner
                    width: busyBar.width / 3
                    height: busyBar.height
                    radius: 1.5
                    color: Theme.tokens.accent
                    NumberAnimation on x {
                        from: -runner.width
                        to: busyBar.width
                        duration: 1100
                        loops: Animation.Infinite
                        running: busyBar.visible
                    }
                }
            }
        }
    }

    component LinkRow: Item {
        id: row
        property string label
        property string iconName
        property string imageSource
        property color iconColor: Theme.tokens.textPrimary
        property string buttonName
        property string buttonText
        property bool buttonShown: true
        property bool buttonDestructive: false
        property bool buttonEnabled: true
        signal clicked()
        width: parent ? parent.width : 0
        height: 52

        Item {
            id: iconBox
            x: 16
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            Image {
                anchors.centerIn: parent
                visible: row.imageSource.length > 0
                source: row.imageSource
                width: 22
                height: 22
                sourceSize.width: 44
                sourceSize.height: 44
                smooth: true
            }
            PlayerIcon {
                anchors.centerIn: parent
                visible: row.iconName.length > 0
                name: row.iconName
                size: 20
                color: row.iconColor
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: row.objectName + "-title"
            anchors { left: iconBox.right; leftMargin: 14; right: button.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: row.label
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 15
            color: Theme.scheme.onSurface
        }
        AbstractButton {
            id: button
            objectName: row.buttonName
            visible: row.buttonShown
            enabled: row.buttonEnabled
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            implicitHeight: 30
            implicitWidth: Math.max(64, buttonLabel.implicitWidth + 24)
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            opacity: enabled ? 1 : 0.45
            text: row.buttonText
            onClicked: row.clicked()
            contentItem: Label {
                id: buttonLabel
                textFormat: Text.PlainText
                text: button.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: row.buttonDestructive ? Theme.scheme.error : Theme.tokens.accent
            }
            background: Rectangle {
                radius: height / 2
                color: button.hovered ? Qt.rgba(buttonLabel.color.r, buttonLabel.color.g, buttonLabel.color.b, 0.08) : "transparent"
                border.width: 1
                border.color: Qt.rgba(buttonLabel.color.r, buttonLabel.color.g, buttonLabel.color.b, 0.6)
            }
        }
    }
}
