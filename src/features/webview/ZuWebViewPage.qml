import QtQuick
import QtQuick.Controls
import Merlowave

// "/webview": one web address inside the app under a title bar, with a veil while a page
// loads, an error view with Retry, and a refresh button once the web view exists.
Item {
    id: page
    property var route
    property string pageName
    property var argument
    property int navId: -1
    // From the route (AppNav::openWebView), or given directly.
    property string title: page.route && page.route.pageProperties.title !== undefined ? page.route.pageProperties.title : ""
    property url url: page.route && page.route.pageProperties.url !== undefined ? page.route.pageProperties.url : ""
    readonly property WebViewPageController controller: WebViewScreens.createWebViewPage(
        { title: page.title, url: page.url }, page.navId, page)

    objectName: "webview-page"

    Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }

    PageBackBar {
        id: bar
        objectName: "webview-bar"
        y: 8
        title: page.controller.title
        showTitle: true
    }

    Item {
        id: body
        anchors { top: bar.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: parent.bottom }
        clip: true

        // Without a web engine (or for an address it may not load) only the address shows.
        Label {
            textFormat: Text.PlainText
            objectName: "webview-address"
            visible: !page.controller.available
            anchors.centerIn: parent
            width: Math.min(parent.width - 56, 640)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            text: page.controller.address
            color: Theme.tokens.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }

        Loader {
            id: engine
            objectName: "webview-loader"
            anchors.fill: parent
            active: page.controller.available
            source: active ? "qrc:/assets/InAppWebView.qml" : ""
            onLoaded: item.controller = page.controller
        }

        Rectangle {
            objectName: "webview-error"
            anchors.fill: parent
            visible: page.controller.available && page.controller.failed
            color: Theme.tokens.pageBackground
            Column {
                anchors.centerIn: parent
                width: parent.width - 56
                spacing: 0
                Label {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\u26A0"
                    font.pixelSize: 34
                    color: Theme.scheme.error
                }
                Item { width: 1; height: 16 }
                Label {
                    textFormat: Text.PlainText
                    objectName: "webview-error-title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("webview.loadFailed")
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.tokens.textPrimary
                }
                Item { width: 1; height: page.controller.error.length > 0 ? 8 : 0 }
                Label {
                    textFormat: Text.PlainText
                    objectName: "webview-error-detail"
                    visible: page.controller.error.length > 0
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.controller.error
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.scheme.onSurfaceVariant
                }
                Item { width: 1; height: 20 }
                AppButton {
                    id: retryButton
                    objectName: "webview-retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\u21BB  " + qsTr("common.retry")
                    textColor: "white"
                    leftPadding: 20
                    rightPadding: 20
                    background: Rectangle {
                        implicitHeight: 38
                        radius: height / 2
                        color: Theme.tokens.accent
                        opacity: retryButton.pressed ? 0.8 : 1
                    }
                    onClicked: page.controller.reload()
                }
            }
        }

        // The veil lets pointer input through to the page.
        Rectangle {
            objectName: "webview-veil"
            anchors.fill: parent
            visible: page.controller.available && page.controller.loading
            color: Theme.tokens.pageBackground
            opacity: 0.88
            BusyIndicator {
                anchors.centerIn: parent
                width: 32
                height: 32
                palette.dark: Theme.tokens.accent
                running: parent.visible
            }
        }

        Rectangle {
            objectName: "webview-refresh"
            visible: page.controller.available
            anchors { top: parent.top; right: parent.right; topMargin: 12; rightMargin: 12 }
            width: 40
            height: 40
            radius: 20
            color: Qt.rgba(Theme.scheme.surface.r, Theme.scheme.surface.g, Theme.scheme.surface.b, 0.86)
            border.width: 1
            border.color: Theme.tokens.separator
            AppButton {
                flat: true
                objectName: "webview-refresh-button"
                anchors.fill: parent
                enabled: page.controller.canReload
                text: "\u21BB"
                font.pixelSize: 18
                ToolTip.visible: hovered
                ToolTip.text: qsTr("common.retry")
                onClicked: page.controller.reload()
            }
        }
    }
}
