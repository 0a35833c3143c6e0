pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// "/onboarding": the first start asks for the native language, then leads home.
Rectangle {
    id: page
    property NavRoute route
    property string pageName
    objectName: "onboarding-page"
    readonly property OnboardingController controller: StartScreens.createOnboarding(page)
    readonly property bool canPop: false
    gradient: Gradient {
        GradientStop { position: 0; color: Theme.tokens.accentSoft }
        GradientStop { position: 0.6; color: Theme.tokens.pageBackground }
    }

    component OptionCard: Rectangle {
        id: card
        property string label
        property bool selected
        property bool tappable: true
        signal tapped()
        Layout.fillWidth: true
        implicitHeight: 60
        radius: 16
        activeFocusOnTab: card.tappable
        Accessible.role: Accessible.Button
        Accessible.name: card.label
        Accessible.checked: card.selected
        Keys.onPressed: (event) => {
            if (card.tappable && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                  || event.key === Qt.Key_Space) && !event.isAutoRepeat) {
                event.accepted = true
                card.tapped()
            }
        }
        FocusRing { shown: card.activeFocus; ringRadius: 16 }
        color: card.selected ? Theme.tokens.accentSoft : Theme.tokens.surface
        border.width: card.selected ? 2 : 0
        border.color: Theme.tokens.accent
        Behavior on color { ColorAnimation { duration: 150 } }
        RowLayout {
            anchors { fill: parent; leftMargin: 18; rightMargin: 18 }
            Label {
                textFormat: Text.PlainText
                text: card.label
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.tokens.textPrimary
                Layout.fillWidth: true
            }
            // The selection mark: a filled check, or an empty circle.
            Rectangle {
                width: 24
                height: 24
                radius: 12
                color: card.selected ? Theme.tokens.accent : "transparent"
                border.width: card.selected ? 0 : 2
                border.color: Theme.tokens.textTertiary
                Behavior on color { ColorAnimation { duration: 150 } }
                Label {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: card.selected
                    text: "\u2713"
                    color: "white"
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: card.tappable
            cursorShape: card.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: card.tapped()
        }
    }
    component SectionHeading: ColumnLayout {
        id: heading
        property string title
        property string subtitle
        Layout.fillWidth: true
        Layout.topMargin: 20
        spacing: 4
        Label {
            textFormat: Text.PlainText
            text: heading.title
            font.pixelSize: 19
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            visible: heading.subtitle.length > 0
            text: heading.subtitle
            font.pixelSize: 14
            color: Theme.tokens.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bottomBar.top }
        contentHeight: content.implicitHeight + 48
        clip: true
        ColumnLayout {
            id: content
            width: Math.min(520, scroller.width - 48)
            x: (scroller.width - width) / 2
            y: 40
            spacing: 12
            // Brand header.
            Image {
                objectName: "onboarding-logo"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                // The splash's logo.png / logo@2x.png, drawn smaller: no SVG to parse and rasterise here.
                source: "qrc:/assets/icons/logo.png"
                smooth: true
                mipmap: true
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: "Merlowave"
                font.pixelSize: 28
                font.weight: Font.Bold
                color: Theme.tokens.textPrimary
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("onboarding.brandSubtitle")
                font.pixelSize: 15
                color: Theme.tokens.textSecondary
            }
            SectionHeading { title: qsTr("onboarding.learningTitle") }
            OptionCard {
                objectName: "onboarding-learning-english"
                label: qsTr("onboarding.learning.english")
                selected: true
                tappable: false
            }
            SectionHeading {
                title: qsTr("onboarding.nativeTitle")
                subtitle: qsTr("onboarding.nativeSubtitle")
            }
            OptionCard {
                objectName: "onboarding-native-zh-Hans"
                label: qsTr("language.zh")
                selected: page.controller.selectedNativeLang === "zh-Hans"
                onTapped: page.controller.selectNativeLang("zh-Hans")
            }
            OptionCard {
                objectName: "onboarding-native-ja"
                label: qsTr("language.ja")
                selected: page.controller.selectedNativeLang === "ja"
                onTapped: page.controller.selectNativeLang("ja")
            }
        }
    }

    ColumnLayout {
        id: bottomBar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 20 }
        spacing: 10
        Rectangle {
            id: start
            objectName: "onboarding-start"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(520, page.width - 48)
            Layout.preferredHeight: 54
            radius: 27
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.tokens.accentLight }
                GradientStop { position: 1; color: Theme.tokens.accent }
            }
            opacity: startArea.pressed ? 0.85 : 1
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("onboarding.start")
            Keys.onPressed: (event) => {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                        && !event.isAutoRepeat && !page.controller.submitting) {
                    event.accepted = true
                    page.controller.requestComplete()
                }
            }
            FocusRing { shown: start.activeFocus; ringRadius: 27 }
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: !page.controller.submitting
                text: qsTr("onboarding.start")
                font.pixelSize: 17
                font.weight: Font.Bold
                color: "white"
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: page.controller.submitting
                running: visible
                width: 24
                height: 24
                palette.dark: "white"
            }
            MouseArea {
                id: startArea
                anchors.fill: parent
                enabled: !page.controller.submitting
                cursorShape: Qt.PointingHandCursor
                onClicked: page.controller.requestComplete()
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "onboarding-footnote"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(520, page.width - 48)
            text: qsTr("onboarding.footnote")
            font.pixelSize: 12
            color: Theme.tokens.textTertiary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
