import QtQuick

// Where an online dictionary's page goes (390 high, corners rounded 8) while one of the card's
// link buttons is chosen: the page's web view takes this place; until then the card shows the
// empty frame. Links leaving the site go to `panelModel.openUrl`.
Rectangle {
    id: page
    required property var link
    required property var appearance
    required property QtObject panelModel

    objectName: "online-page"
    implicitHeight: 390
    radius: 8
    color: appearance.chip
}
