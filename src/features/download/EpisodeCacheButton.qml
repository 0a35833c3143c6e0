import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Merlowave

// The round download button beside an episode (40/15 in rows, 56/22 on the episode page):
// download, the progress ring with its percentage (a tap cancels), or the filled arrow of a
// finished download (a tap asks before deleting). Without a download service it takes no space.
// `episode`: an episode record, or a map of its fields (guid, title, audioUrl, durationMs,
// imageUrl, explicit).
AbstractButton {
    id: button
    property var episode
    property string showId
    property string showTitle
    property string fallbackCoverUrl
    property real size: 40
    property real iconSize: 15

    readonly property EpisodeCacheController cache: PlayerScreens.createCacheButton(button)
    readonly property string look: cache.look

    objectName: "episode-cache-button"
    visible: cache.available
    implicitWidth: cache.available ? size : 0
    implicitHeight: cache.available ? size : 0
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: qsTr(cache.labelKey)
    Accessible.description: cache.accessibleValue

    Binding { target: button.cache; property: "episode"; value: button.episode }
    Binding { target: button.cache; property: "showId"; value: button.showId }
    Binding { target: button.cache; property: "showTitle"; value: button.showTitle }
    Binding { target: button.cache; property: "fallbackCoverUrl"; value: button.fallbackCoverUrl }

    onClicked: cache.activate()

    Connections {
        target: button.cache
        function onLowSpaceNoticeRequested() {
            Notices.show(button, qsTr("storage.lowSpace.message"),
                { title: qsTr("storage.lowSpace.title"), closePrevious: true })
        }
        function onCellularConsentRequested() {
            const cache = button.cache
            Dialogs.showPaneDialog(button, cellularBody, {}, function(value) {
                const answer = value || {}
                cache.answerCellularConsent(answer.proceed === true, answer.dontAsk === true)
            })
        }
        function onDeleteConfirmRequested() {
            const cache = button.cache
            Dialogs.showConfirmDialog(button, qsTr("download.delete.confirm"),
                App.fill(qsTr("download.delete.message"), { title: cache.episodeTitle }),
                { title: qsTr("download.delete.title"), destructive: true },
                function(confirmed) { if (confirmed) cache.confirmDelete() })
        }
    }

    Component {
        id: cellularBody
        CellularCacheConfirm {}
    }

    background: Rectangle {
        radius: width / 2
        color: Theme.tokens.accentSoft
        Behavior on color { ColorAnimation { duration: 200 } }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.tokens.accent
            opacity: button.pressed ? 0.16 : button.hovered ? 0.08 : 0
        }
    }

    contentItem: Item {
        // Not downloaded: the outlined arrow.
        PlayerIcon {
            objectName: "cache-icon-download"
            visible: button.look === "none"
            anchors.centerIn: parent
            name: "download"
            size: button.iconSize
            color: Theme.tokens.accent
        }
        // Downloaded: the arrow in a filled circle (made only then: most rows never show it).
        Loader {
            anchors.centerIn: parent
            active: button.look === "done"
            onLoaded: item.iconSize = Qt.binding(() => button.iconSize)
            sourceComponent: Item {
                id: done
                objectName: "cache-icon-done"
                property real iconSize
                width: iconSize
                height: iconSize
                PlayerIcon { anchors.centerIn: parent; name: "disc"; size: done.iconSize; color: Theme.tokens.accent }
                PlayerIcon {
                    anchors.centerIn: parent
                    name: "arrowDown"
                    size: done.iconSize * 0.62
                    color: Theme.scheme.onPrimary
                }
            }
        }
        // Queued or running: the ring and the number.
        Item {
            objectName: "cache-progress"
            visible: button.look === "progress"
            anchors.fill: parent
            anchors.margins: button.size * 0.14
            // Made only while a download runs: most rows never show it.
            Loader {
                anchors.fill: parent
                active: parent.visible
                onLoaded: {
                    item.diameter = Qt.binding(() => button.size * 0.72);
                    item.ringValue = Qt.binding(() => button.cache.ringValue);
                    item.percent = Qt.binding(() => button.cache.percent);
                }
                sourceComponent: Item {
                    id: ring
                    property real diameter
                    property real ringValue
                    property string percent
                    Shape {
                        anchors.fill: parent
                        layer.enabled: true
                        layer.samples: 4
                        ShapePath {
                            strokeWidth: 2.5
                            strokeColor: Theme.alpha(Theme.tokens.accent, 0.18)
                            fillColor: "transparent"
                            PathAngleArc {
                                centerX: ring.diameter / 2; centerY: centerX
                                radiusX: centerX - 1.25; radiusY: radiusX
                                startAngle: 0; sweepAngle: 360
                            }
                        }
                        ShapePath {
                            strokeWidth: 2.5
                            strokeColor: Theme.tokens.accent
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            PathAngleArc {
                                centerX: ring.diameter / 2; centerY: centerX
                                radiusX: centerX - 1.25; radiusY: radiusX
                                startAngle: -90; sweepAngle: 360 * ring.ringValue
                            }
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "cache-percent"
                        anchors.centerIn: parent
                        text: ring.percent
                        color: Theme.tokens.accent
                        font.pixelSize: ring.diameter * 0.26 / 0.72
                        font.weight: Font.ExtraBold
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
