import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The language tag dialog: the feed's declared language and the two values, sent as typed.
ShowTagDialogFrame {
    id: body
    property string showId
    readonly property ShowLangTagDialogController lang: LinkScreens.createShowLangTagDialog(showId, body)
    objectName: "show-lang-tag-dialog"
    titleKey: "devMode.langTag"
    controller: lang
    infoText: lang.loaded ? App.fill(qsTr("devMode.langTag.rssLanguage"), { lang: lang.rssLanguage }) : ""

    Label {
        textFormat: Text.PlainText
        text: "lang_target"
        font.pixelSize: 12
        color: Theme.secondaryText
    }
    AppTextField {
        objectName: "lang-target"
        Layout.fillWidth: true
        enabled: !body.lang.saving
        text: body.lang.langTarget
        onTextEdited: body.lang.langTarget = text
    }
    Item { implicitHeight: 4 }
    Label {
        textFormat: Text.PlainText
        text: "lang_from"
        font.pixelSize: 12
        color: Theme.secondaryText
    }
    AppTextField {
        objectName: "lang-from"
        Layout.fillWidth: true
        enabled: !body.lang.saving
        text: body.lang.langFrom
        onTextEdited: body.lang.langFrom = text
    }
}
