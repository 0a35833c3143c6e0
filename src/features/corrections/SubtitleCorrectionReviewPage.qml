pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/subtitle-corrections" (developer mode): the backend's groups of identical
// subtitle corrections by status, approved or rejected one group at a time.
Item {
    id: page
    property var route
    property string pageName
    property var argument
    property int navId: 3
    readonly property CorrectionReviewController controller: CorrectionsScreens.createCorrectionReview(page.argument, page.navId, page)

    objectName: "subtitle-correction-review-page"

    Binding { target: page.controller; property: "mutedColor"; value: Theme.scheme.onSurfaceVariant }
    Binding { target: page.controller; property: "accentColor"; value: Theme.tokens.accent }

    Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }

    PageBackBar {
        id: bar
        y: 8
        title: qsTr("subtitleCorrection.review.title")
        showTitle: true
    }

    Item {
        id: content
        anchors { top: bar.bottom; topMargin: 8; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: Math.min(page.width - 32, 760)

        AppSegmentedControl {
            id: statuses
            objectName: "correction-review-status"
            width: content.width
            expand: true
            value: page.controller.status
            segments: [
                { value: 0, label: qsTr("subtitleCorrection.review.pending") },
                { value: 1, label: qsTr("subtitleCorrection.review.approved") },
                { value: 2, label: qsTr("subtitleCorrection.review.rejected") }
            ]
            onChanged: (value) => page.controller.chooseStatus(value)
        }

        ListView {
            id: list
            objectName: "correction-review-list"
            anchors { top: statuses.bottom; topMargin: 12; left: parent.left; right: parent.right; bottom: parent.bottom }
            clip: true
            spacing: 10
            visible: page.controller.errorKey.length === 0
            model: page.controller.cards
            boundsBehavior: Flickable.DragOverBounds
            // Pulled down past the top: loads again.
            onDragEnded: if (contentY < -64) page.controller.reload()
            footer: Item { width: 1; height: 96 }
            delegate: Rectangle {
                id: card
                required property var modelData
                objectName: "correction-card-" + modelData.id
                width: list.width
                height: cardColumn.implicitHeight + 28
                radius: 14
                color: Theme.tokens.surface
                Column {
                    id: cardColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 6
                    Label {
                        textFormat: Text.PlainText
                        objectName: "correction-card-heading"
                        width: parent.width
                        text: card.modelData.heading
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: Theme.tokens.textPrimary
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "correction-card-facts"
                        width: parent.width
                        text: card.modelData.facts
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.scheme.onSurfaceVariant
                    }
                    Label {
                        objectName: "correction-card-before"
                        width: parent.width
                        textFormat: Text.StyledText // rich: the controller escapes each piece
                        text: card.modelData.before
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        color: Theme.tokens.textPrimary
                    }
                    Label {
                        objectName: "correction-card-after"
                        width: parent.width
                        textFormat: Text.StyledText // rich: the controller escapes each piece
                        text: card.modelData.after
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        color: Theme.tokens.textPrimary
                    }
                    Item {
                        width: parent.width
                        height: 40
                        AppButton {
                            objectName: "correction-card-jump"
                            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                            flat: true
                            textColor: Theme.tokens.accent
                            text: qsTr("subtitleCorrection.review.jump")
                            onClicked: page.controller.jump(card.modelData.id)
                        }
                        Row {
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            spacing: 8
                            BusyIndicator {
                                objectName: "correction-card-busy"
                                visible: card.modelData.busy
                                running: visible
                                width: 24
                                height: 24
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            AppButton {
                                objectName: "correction-card-reject"
                                visible: !card.modelData.busy && card.modelData.canReject
                                flat: true
                                textColor: Theme.tokens.textPrimary
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("subtitleCorrection.review.reject")
                                onClicked: page.controller.reject(card.modelData.id)
                            }
                            AppButton {
                                id: approveButton
                                objectName: "correction-card-approve"
                                visible: !card.modelData.busy && card.modelData.canApprove
                                text: qsTr("subtitleCorrection.review.approve")
                                textColor: "white"
                                leftPadding: 16
                                rightPadding: 16
                                anchors.verticalCenter: parent.verticalCenter
                                background: Rectangle {
                                    implicitHeight: 34
                                    radius: height / 2
                                    color: Theme.tokens.accent
                                    opacity: approveButton.pressed ? 0.8 : 1
                                }
                                onClicked: page.controller.approve(card.modelData.id)
                            }
                        }
                    }
                }
            }
        }

        BusyIndicator {
            objectName: "correction-review-loading"
            anchors.centerIn: list
            width: 28
            height: 28
            visible: page.controller.loading && page.controller.cards.length === 0 && page.controller.errorKey.length === 0
            running: visible
        }

        // The error or the empty text, 80 below the top; pulling down loads again.
        Flickable {
            anchors.fill: list
            visible: page.controller.errorKey.length > 0
                || (!page.controller.loading && page.controller.cards.length === 0)
            contentHeight: height + 1
            boundsBehavior: Flickable.DragOverBounds
            onDragEnded: if (contentY < -64) page.controller.reload()
            Label {
                textFormat: Text.PlainText
                objectName: page.controller.errorKey.length > 0 ? "correction-review-error" : "correction-review-empty"
                y: 80
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.controller.errorKey.length > 0 ? qsTr(page.controller.errorKey) : qsTr("subtitleCorrection.review.empty")
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: Theme.scheme.onSurfaceVariant
            }
        }
    }
}
