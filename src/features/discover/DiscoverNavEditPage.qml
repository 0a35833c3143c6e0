pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/discover/nav-edit": the listener's categories as chips to drag into order, hide (edit
// mode) and bring back. Every change is stored at once; closing only pops the page.
Rectangle {
    id: page
    objectName: "discover-nav-edit-page"
    property var route
    property string pageName
    readonly property DiscoverNavEditController editor: DiscoverScreens.createNavEdit(page)
    color: Theme.tokens.pageBackground

    AdaptiveContentWidth {
        anchors.fill: parent

        // Top bar: the title and the close button.
        Item {
            id: topBar
            width: parent.width
            height: 52
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: qsTr("discover.navEdit.title")
                font.pixelSize: 17
                font.weight: 800
                color: Theme.scheme.onSurface
            }
            AbstractButton {
                id: closeButton
                objectName: "discover-nav-edit-close"
                anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                width: 40
                height: 40
                Accessible.name: qsTr("common.close")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("common.close")
                hoverEnabled: true
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: "\u2715"
                    font.pixelSize: 18
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.scheme.onSurface
                }
                background: Rectangle {
                    radius: width / 2
                    color: Theme.scheme.onSurface
                    opacity: closeButton.pressed ? 0.1 : closeButton.hovered ? 0.05 : 0
                }
                onClicked: {
                    const nav = LayoutRules.navigatorOf(page) || App.navigator
                    if (nav)
                        nav.pop()
                }
            }
        }

        Flickable {
            id: flick
            objectName: "discover-nav-edit-body"
            anchors { top: topBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
            contentWidth: width
            contentHeight: body.height + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: !grid.dragging

            Column {
                id: body
                x: 20
                y: 8
                width: flick.width - 40

                // Header: section title, hint, Edit/Done.
                Item {
                    width: parent.width
                    height: Math.max(32, mine.implicitHeight)
                    Label {
                        id: mine
                        textFormat: Text.PlainText
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        text: qsTr("discover.navEdit.mySection")
                        font.pixelSize: 16
                        font.weight: 800
                        color: Theme.scheme.onSurface
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "discover-nav-edit-hint"
                        anchors {
                            left: mine.right; leftMargin: 10
                            right: toggle.left; rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        text: page.editor.editMode ? qsTr("discover.navEdit.hintEdit") : qsTr("discover.navEdit.hintView")
                        font.pixelSize: 12
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    AbstractButton {
                        id: toggle
                        objectName: "discover-nav-edit-toggle"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        implicitHeight: 32
                        implicitWidth: toggleText.implicitWidth + 16
                        contentItem: Label {
                            id: toggleText
                            textFormat: Text.PlainText
                            objectName: "discover-nav-edit-toggle-label"
                            text: page.editor.editMode ? qsTr("discover.navEdit.done") : qsTr("discover.navEdit.edit")
                            font.pixelSize: 14
                            font.weight: 700
                            color: Theme.tokens.accent
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Item {}
                        onClicked: page.editor.toggleEditMode()
                    }
                }
                Item { width: 1; height: 14 }

                // My categories: the Library, then the visible categories; movable ones drag.
                Item {
                    id: grid
                    objectName: "discover-nav-edit-grid"
                    width: parent.width
                    readonly property var chips: page.editor.myChips
                    height: DiscoverGeometry.chipGridHeight(chips.length, width)
                    readonly property bool dragging: page.editor.draggingId !== ""
                    property point grab: Qt.point(0, 0)

                    function movableAt(index) {
                        return index >= 0 && index < chips.length && !chips[index].pinned
                    }

                    Repeater {
                        model: grid.chips
                        delegate: DiscoverCategoryChip {
                            id: cell
                            required property int index
                            required property var modelData
                            readonly property rect box: DiscoverGeometry.chipCell(index, grid.width)
                            objectName: cell.modelData.library ? "discover-nav-chip-library"
                                                               : "discover-nav-chip-" + cell.modelData.genreId
                            x: box.x
                            y: box.y
                            width: box.width
                            height: box.height
                            label: cell.modelData.label
                            pinned: cell.modelData.pinned
                            badge: page.editor.editMode && !cell.modelData.pinned ? "remove" : "none"
                            opacity: cell.modelData.genreId !== "" && cell.modelData.genreId === page.editor.draggingId ? 0.25 : 1
                        }
                    }

                    // The drag image: the chip lifted, without badge, where it was grabbed.
                    DiscoverCategoryChip {
                        id: dragImage
                        objectName: "discover-nav-drag-image"
                        visible: grid.dragging
                        z: 10
                        width: DiscoverGeometry.chipCellWidth(grid.width)
                        height: 44
                        lifted: true
                        label: {
                            for (const c of grid.chips)
                                if (c.genreId === page.editor.draggingId)
                                    return c.label
                            return ""
                        }
                    }

                    MouseArea {
                        id: input
                        anchors.fill: parent
                        pressAndHoldInterval: 500
                        preventStealing: grid.dragging
                        property int pressedIndex: -1
                        property bool moved: false
                        function startDrag(index, x, y) {
                            const box = DiscoverGeometry.chipCell(index, grid.width)
                            grid.grab = Qt.point(x - box.x, y - box.y)
                            page.editor.onDragStarted(grid.chips[index].genreId)
                            follow(x, y)
                        }
                        function follow(x, y) {
                            dragImage.x = x - grid.grab.x
                            dragImage.y = y - grid.grab.y
                            const over = DiscoverGeometry.chipCellAt(x, y, grid.width, grid.chips.length)
                            if (grid.movableAt(over) && grid.chips[over].genreId !== page.editor.draggingId)
                                page.editor.moveOver(page.editor.draggingId, grid.chips[over].genreId)
                        }
                        onPressed: mouse => {
                            pressedIndex = DiscoverGeometry.chipCellAt(mouse.x, mouse.y, grid.width, grid.chips.length)
                            moved = false
                        }
                        onPressAndHold: mouse => {
                            if (!grid.dragging && grid.movableAt(pressedIndex))
                                startDrag(pressedIndex, mouse.x, mouse.y)
                        }
                        onPositionChanged: mouse => {
                            if (grid.dragging) {
                                follow(mouse.x, mouse.y)
                                return
                            }
                            moved = true
                            // In edit mode a movable chip drags at once.
                            if (page.editor.editMode && grid.movableAt(pressedIndex))
                                startDrag(pressedIndex, mouse.x, mouse.y)
                        }
                        onReleased: page.editor.onDragEnded()
                        onCanceled: page.editor.onDragEnded()
                        onClicked: mouse => {
                            if (grid.dragging || moved)
                                return
                            const index = DiscoverGeometry.chipCellAt(mouse.x, mouse.y, grid.width, grid.chips.length)
                            if (page.editor.editMode && grid.movableAt(index))
                                page.editor.hide(grid.chips[index].genreId)
                        }
                    }
                }

                Item { width: 1; height: 30 }
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("discover.navEdit.hiddenSection")
                    font.pixelSize: 16
                    font.weight: 800
                    color: Theme.scheme.onSurface
                }
                Item { width: 1; height: 14 }

                // Hidden categories: a tap brings one back, in either mode.
                Label {
                    textFormat: Text.PlainText
                    objectName: "discover-nav-edit-hidden-empty"
                    visible: page.editor.hiddenChips.length === 0
                    width: parent.width
                    text: qsTr("discover.navEdit.hiddenEmpty")
                    font.pixelSize: 13
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                Item {
                    id: hiddenGrid
                    objectName: "discover-nav-edit-hidden"
                    visible: page.editor.hiddenChips.length > 0
                    width: parent.width
                    height: DiscoverGeometry.chipGridHeight(page.editor.hiddenChips.length, width)
                    Repeater {
                        model: page.editor.hiddenChips
                        delegate: DiscoverCategoryChip {
                            id: hiddenChip
                            required property int index
                            required property var modelData
                            readonly property rect box: DiscoverGeometry.chipCell(index, hiddenGrid.width)
                            objectName: "discover-nav-hidden-" + hiddenChip.modelData.genreId
                            x: box.x
                            y: box.y
                            width: box.width
                            height: box.height
                            label: hiddenChip.modelData.label
                            badge: "add"
                            TapHandler { onTapped: page.editor.restore(hiddenChip.modelData.genreId) }
                        }
                    }
                }
            }
        }
    }
}
