import QtQuick

// Where an imported dictionary's page goes (360 high): the page's web view takes this place;
// until then the card shows the empty frame.
Rectangle {
    id: page
    required property var mdict
    required property var appearance
    required property QtObject panelModel

    objectName: "mdict-page"
    implicitHeight: 360
    radius: 8
    color: appearance.chip
}
