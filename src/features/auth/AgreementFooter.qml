import QtQuick
import QtQuick.Controls
import Merlowave

// The consent line: a state icon (an empty circle, or a check in the accent colour once
// accepted), "I have read and agree to " and the privacy policy link. A tap on the link opens
// the policy; a tap anywhere else toggles the consent. Narrow (under 280) the text wraps
// beside the icon, which stays at the top.
Item {
    id: footer
    property LoginPageController controller
    property bool centered: true

    objectName: "agreement-footer"
    implicitHeight: Math.max(line.implicitHeight, 18)
    implicitWidth: 18 + 6 + line.implicitWidth

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    Row {
        id: row
        spacing: 6
        x: footer.centered ? Math.max(0, (footer.width - width) / 2) : 0
        Item {
            objectName: footer.controller && footer.controller.agreementAccepted
                ? "agreement-footer-checked" : "agreement-footer-unchecked"
            width: 18
            height: 18
            y: Math.max(0, (Math.min(line.implicitHeight, 22) - 18) / 2)
            PlayerIcon {
                anchors.centerIn: parent
                visible: !(footer.controller && footer.controller.agreementAccepted)
                name: "circle"
                size: 18
                color: Theme.tokens.textTertiary
            }
            Rectangle {
                anchors.fill: parent
                visible: footer.controller !== null && footer.controller.agreementAccepted
                radius: 9
                color: Theme.tokens.accent
                PlayerIcon {
                    anchors.centerIn: parent
                    name: "check"
                    size: 13
                    color: "white"
                }
            }
        }
        Label {
            id: line
            objectName: "agreement-footer-text"
            width: Math.min(implicitWidth, Math.max(0, footer.width - 24))
            wrapMode: Text.Wrap
            textFormat: Text.StyledText // rich: our own texts, escaped
            font.pixelSize: 13
            color: Theme.secondaryText
            linkColor: Theme.tokens.accent
            text: footer.escaped(qsTr("auth.agreement.prefix"))
                + "<a href=\"privacy\"><b>" + footer.escaped(qsTr("auth.agreement.docs")) + "</b></a>"
        }
    }
    TapHandler {
        onTapped: function(point) {
            if (!footer.controller)
                return
            const p = line.mapFromItem(footer, point.position.x, point.position.y)
            if (line.linkAt(p.x, p.y).length > 0) {
                footer.forceActiveFocus() // away from the fields
                footer.controller.openPrivacyPolicy()
            }
            else
                footer.controller.toggleAgreement()
        }
    }
}
