import QtQuick
import Merlowave

// "/settings/contact-us": the contact methods of the runtime configuration (copied, or opened
// when they are web or mail addresses) and, outside minor mode, the feedback form.
// Not "pragma ComponentBehavior: Bound": the rows' trailing component is created by the row's
// Loader, outside the delegate's context; the linter then cannot follow ids into delegates.
// qmllint disable unqualified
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
                objectName: ["contact-wechat", "contact-rednote", "contact-email"][methodTile.index]
                icon: ["\u2706", "\u2740", "\u2709"][methodTile.index]
                title: qsTr(methodTile.modelData.titleKey)
                tappable: true
                trailing: Component {
                    // An address is read whole: the row's room beside the title, not the usual 136.
                    SettingsTrailingLabel {
                        text: methodTile.modelData.trailing
                        maxWidth: Math.max(136, methodTile.width - 200)
                    }
                }
                onTapped: page.controller.activate(methodTile.index)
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
