pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// "/settings/contact-us": the contact methods of the runtime configuration (copied, or opened
// when they are web or mail addresses) and, outside minor mode, the feedback form.
SettingsPageFrame {
    id: page
    property var route
    readonly property var routeProperties: route ? route.pageProperties : ({})
    readonly property ContactPageController controller:
        SettingsScreens.createContactPage(routeProperties.argument, routeProperties.navId, page)

    objectName: "contact-page"
    title: qsTr("contact.title")
    topPadding: 12

    SettingsGroup {
        width: page.columnWidth
        Repeater {
            model: page.controller.methods
            SettingsTile {
                id: methodTile
                required property var modelData
                required property int index
                objectName: ["contact-wechat", "contact-rednote", "contact-email"][index]
                icon: ["\u2706", "\u2740", "\u2709"][index]
                title: qsTr(modelData.titleKey)
                tappable: true
                trailing: Component {
                    SettingsTrailingLabel { text: methodTile.modelData.trailing }
                }
                onTapped: page.controller.activate(index)
            }
        }
    }
    Item { width: 1; height: 18; visible: page.controller.feedbackShown }
    SettingsGroup {
        width: page.columnWidth
        visible: page.controller.feedbackShown
        SettingsTile {
            objectName: "contact-feedback"
            icon: "\u270D"
            title: qsTr("feedback.title")
            tappable: true
            onTapped: App.pushModal("/feedback")
        }
    }
}
