pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// Developer gallery ("/dev/catalog-elements"): every catalog list element over the backend's
// top chart. Not linked from any screen; its labels are for developers and not translated.
Item {
    id: page
    objectName: "catalog-gallery-page"
    property var route
    property string pageName
    readonly property CatalogGalleryController gallery: CatalogScreens.createCatalogGallery(page)
    readonly property bool wide: width >= 1024

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
    }
    PageBackBar {
        id: bar
        title: "Catalog elements"
        showTitle: true
    }
    Flickable {
        id: flick
        anchors { fill: parent; topMargin: bar.height }
        contentHeight: body.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        GridLayout {
            id: body
            width: flick.width
            columns: page.wide ? 2 : 1
            columnSpacing: 0
            rowSpacing: 0

            // Left (or top): covers, badges and rows.
            Column {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: page.wide ? Math.min(520, body.width * 0.45) : body.width
                spacing: 14

                DiscoverSectionHeader { x: 16; title: "Covers" }
                Flow {
                    x: 16
                    width: parent.width - 32
                    spacing: 14
                    Repeater {
                        model: [
                            { label: "no address", url: "", size: 48, radius: 12, fit: true },
                            { label: "48, drawn size", url: page.gallery.sampleCoverUrl, size: 48, radius: 12, fit: true },
                            { label: "54 r13, own size", url: page.gallery.sampleCoverUrl, size: 54, radius: 13, fit: false },
                            { label: "96 r18", url: page.gallery.sampleCoverUrl, size: 96, radius: 18, fit: true },
                            { label: "failed (404)", url: page.gallery.failingCoverUrl, size: 54, radius: 13, fit: true },
                            { label: "file: refused", url: "file:///etc/hostname", size: 54, radius: 13, fit: true }
                        ]
                        delegate: Column {
                            id: sample
                            required property var modelData
                            spacing: 6
                            ShowCover {
                                coverUrl: sample.modelData.url
                                size: sample.modelData.size
                                radius: sample.modelData.radius
                                decodeAtDisplaySize: sample.modelData.fit
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: sample.modelData.label
                                font.pixelSize: 11
                                color: Theme.secondaryText
                            }
                        }
                    }
                }

                DiscoverSectionHeader { x: 16; title: "Levels" }
                Row {
                    x: 16
                    spacing: 8
                    Repeater {
                        model: ["a1", "A2", "b1", "B2", "c1", "C2"]
                        delegate: CefrBadge {
                            required property string modelData
                            level: modelData
                        }
                    }
                }

                DiscoverSectionHeader { x: 16; title: "Show rows" }
                Column {
                    width: parent.width
                    Repeater {
                        model: page.gallery.shows
                        delegate: Column {
                            id: entry
                            required property int index
                            required property string title
                            required property string author
                            required property string coverUrl
                            required property string cefrLevel
                            width: parent.width
                            visible: entry.index < (page.wide ? 6 : 4)
                            DiscoverShowRow {
                                width: parent.width
                                title: entry.title
                                subtitle: entry.author
                                coverUrl: entry.coverUrl
                                level: entry.cefrLevel
                            }
                            Rectangle {
                                x: 82
                                width: parent.width - 82
                                height: 1
                                color: Theme.outlineVariant
                            }
                        }
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    x: 16
                    visible: page.gallery.error.length > 0
                    text: page.gallery.error
                    color: Theme.scheme.error
                }
            }

            // Right (or below): the grid.
            Column {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 14
                DiscoverSectionHeader { x: 16; title: "Grid" }
                ShowGrid {
                    id: grid
                    x: 16
                    width: parent.width - 32
                    height: contentHeight
                    interactive: false
                    model: page.gallery.shows
                }
            }
        }
    }
}
