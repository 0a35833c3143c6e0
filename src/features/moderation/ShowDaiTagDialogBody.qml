import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The DAI tag dialog: the votes and their verdict, and the override (Auto, DAI, No DAI), sent
// only on Save.
ShowTagDialogFrame {
    id: body
    property string showId
    readonly property ShowDaiTagDialogController dai: LinkScreens.createShowDaiTagDialog(showId, body)
    objectName: "show-dai-tag-dialog"
    titleKey: "devMode.daiTag"
    controller: dai
    infoText: {
        if (!dai.loaded)
            return ""
        const v = dai.votes()
        return App.fill(qsTr("devMode.daiTag.votes"), { yes: v.yes, yesThreshold: v.yesThreshold, no: v.no,
                                                        noThreshold: v.noThreshold })
            + "\n" + App.fill(qsTr("devMode.daiTag.autoState"), { state: qsTr(v.stateKey) })
    }

    AppSegmentedControl {
        objectName: "dai-override"
        Layout.fillWidth: true
        expand: true
        enabled: !body.dai.saving
        segments: [{ value: "", label: qsTr("devMode.daiTag.auto"), key: "dai-auto" },
                   { value: "yes", label: qsTr("devMode.daiTag.yes"), key: "dai-yes" },
                   { value: "no", label: qsTr("devMode.daiTag.no"), key: "dai-no" }]
        value: body.dai.selected
        onChanged: choice => body.dai.selected = choice
    }
}
