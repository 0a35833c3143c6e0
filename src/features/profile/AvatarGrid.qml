pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// One gender page of built-in avatars: a row per age, five variants per row, and the skin
// picker under the row of the cell last tapped.
Flickable {
    id: grid
    required property int gender
    required property AvatarEditController controller
    readonly property int expandedCell: grid.controller.expandedCells[grid.gender]
    readonly property var ageWords: ["baby", "primary", "teen", "college", "middle_aged", "elderly"]

    objectName: "avatar-grid-" + (grid.gender === 0 ? "female" : "male")
    clip: true
    contentHeight: rows.height + 16
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    NumberAnimation {
        id: reveal
        target: grid
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }
    function revealAt(rowY: real) {
        if (!grid.visible)
            return
        reveal.stop()
        reveal.to = Math.max(0, Math.min(rowY, grid.contentHeight - grid.height))
        reveal.start()
    }

    Column {
        id: rows
        y: 8
        x: 8
        width: grid.width - 16
        Repeater {
            model: 6
            Column {
                id: ageRow
                required property int index
                objectName: "avatar-row-" + grid.ageWords[ageRow.index]
                width: rows.width
                readonly property bool pickerHere: grid.expandedCell >= 0
                    && Math.floor(grid.expandedCell / 5) === ageRow.index
                Connections {
                    target: grid.controller
                    function onRevealRow(gender: int, age: int) {
                        if (gender === grid.gender && age === ageRow.index)
                            grid.revealAt(ageRow.y + rows.y)
                    }
                }
                Row {
                    width: parent.width
                    Repeater {
                        model: 5
                        Item {
                            id: cell
                            required property int index
                            readonly property int cellIndex: ageRow.index * 5 + cell.index
                            readonly property bool ringed: grid.expandedCell === cell.cellIndex
                                || (grid.controller.selectedGender === grid.gender
                                    && grid.controller.selectedCell === cell.cellIndex)
                            objectName: "avatar-cell-" + grid.ageWords[ageRow.index] + "-v" + (cell.index + 1)
                            width: parent.width / 5
                            height: Math.min(width, 84)
                            Rectangle {
                                anchors.centerIn: parent
                                width: Math.min(cell.width, cell.height) - 4
                                height: width
                                radius: width / 2
                                color: "transparent"
                                border.width: 2.5
                                border.color: Theme.tokens.accent
                                visible: cell.ringed
                            }
                            RoundPicture {
                                anchors.centerIn: parent
                                width: Math.min(cell.width, cell.height) - 16
                                height: width
                                source: grid.controller.picture(grid.gender, cell.cellIndex, 0)
                            }
                            TapHandler { onTapped: grid.controller.tapCell(grid.gender, cell.cellIndex) }
                        }
                    }
                }
                // The skin picker of the expanded cell.
                Item {
                    width: parent.width
                    height: ageRow.pickerHere ? 84 : 0
                    clip: true
                    Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                    Rectangle {
                        objectName: ageRow.pickerHere ? "avatar-skin-picker" : ""
                        anchors { fill: parent; topMargin: 4; bottomMargin: 8 }
                        radius: 14
                        color: Theme.alpha(Theme.tokens.accent, 0.08)
                        visible: ageRow.pickerHere
                        Row {
                            anchors.fill: parent
                            Repeater {
                                model: 3
                                Item {
                                    id: skinSlot
                                    required property int index
                                    readonly property bool chosen: grid.controller.selectedGender === grid.gender
                                        && grid.controller.selectedCell === grid.expandedCell
                                        && grid.controller.selectedSkin === skinSlot.index
                                    objectName: "avatar-skin-" + ["light", "warm", "dark"][skinSlot.index]
                                    width: parent.width / 3
                                    height: parent.height
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: 66
                                        height: 66
                                        radius: 33
                                        color: "transparent"
                                        border.width: skinSlot.chosen ? 3 : 1
                                        border.color: skinSlot.chosen ? Theme.tokens.accent : Theme.tokens.separator
                                    }
                                    RoundPicture {
                                        anchors.centerIn: parent
                                        width: 60
                                        height: 60
                                        source: grid.expandedCell >= 0 && ageRow.pickerHere
                                            ? grid.controller.picture(grid.gender, grid.expandedCell, skinSlot.index) : ""
                                    }
                                    TapHandler {
                                        onTapped: grid.controller.selectSkin(grid.gender, grid.expandedCell, skinSlot.index)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
