import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/minor-mode": what minor mode does, and one row that switches it; the PIN sheet
// opens when the controller asks for a PIN.
// The sheet's body is created by the dialog, outside this context; the linter cannot follow ids into it.
// qmllint disable unqualified
SettingsPageFrame {
    id: page
    property var route
    readonly property var routeProperties: route ? route.pageProperties : ({})
    readonly property MinorModePageController controller:
        MinorModeScreens.createMinorModePage(routeProperties.argument, routeProperties.navId, page)

    objectName: "minor-mode-page"
    title: qsTr("minorMode.title")
    topPadding: 12

    Label {
        textFormat: Text.PlainText
        objectName: "minor-mode-desc"
        width: page.columnWidth
        wrapMode: Text.Wrap
        text: qsTr("minorMode.desc")
        color: Theme.secondaryText
        lineHeight: 1.6
        font.pixelSize: 14
        font.family: Theme.fontFamily
        bottomPadding: 18
    }
    SettingsGroup {
        width: page.columnWidth
        SettingsTile {
            objectName: page.controller.enabled ? "minor-mode-disable" : "minor-mode-enable"
            iconComponent: Component {
                MinorModeLockIcon {
                    open: page.controller.enabled
                    color: page.controller.enabled ? Theme.scheme.error : Theme.scheme.primary
                }
            }
            title: qsTr(page.controller.enabled ? "minorMode.disable" : "minorMode.enable")
            destructive: page.controller.enabled
            tappable: page.controller.available
            onTapped: page.controller.activate()
        }
    }

    Connections {
        target: page.controller
        function onPinRequested(titleKey, confirmTitleKey) {
            page.pinTitleKey = titleKey
            page.pinConfirmTitleKey = confirmTitleKey
            Dialogs.showAdaptivePopover(page, pinSheet, 400, { backgroundColor: Theme.tokens.surface },
                function(pin) { page.controller.pinEntered(pin ? pin : "") })
        }
    }
    property string pinTitleKey
    property string pinConfirmTitleKey
    Component {
        id: pinSheet
        MinorModePinSheet {
            titleKey: page.pinTitleKey
            confirmTitleKey: page.pinConfirmTitleKey
        }
    }
}
