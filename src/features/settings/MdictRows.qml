import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Merlowave

// The imported dictionaries inside the sources group: a row per dictionary (tap selects, a swipe
// from the trailing edge offers Add resources and Delete), then the import row, which becomes a
// progress block while an import runs. Everything follows MdictRowsController.
Column {
    id: section
    objectName: "mdict-rows"
    property MdictRowsController rows: null
    width: parent ? parent.width : 0

    // The Connections below are complete before any Component.onCompleted runs.
    Component.onCompleted: if (section.rows) section.rows.showSetAside()

    Connections {
        target: section.rows
        function onNotice(key, params) {
            let text = qsTr(key)
            for (const name in params)
                text = text.split("@" + name).join(params[name])
            Notices.show(section, text)
        }
        function onReplaceRequested(name) {
            Dialogs.showConfirmDialog(section, qsTr("mdict.replace"), name, { title: qsTr("mdict.replace") },
                answer => section.rows.answerReplace(answer === true))
        }
    }

    // The picked files go to the controller, which keeps only local files.
    FileDialog {
        id: picker
        objectName: "mdict-file-picker"
        property string supplementId: ""
        fileMode: FileDialog.OpenFiles
        nameFilters: supplementId.length > 0 ? ["MDict (*.mdd *.css)"] : []
        onAccepted: section.rows.importFiles(picker.selectedFiles, picker.supplementId)
    }
    function pickFiles(supplementId) {
        picker.supplementId = supplementId
        picker.open()
    }
    function openLinkDialog() {
        Dialogs.showPaneDialog(section, linkDialog, {}, link => {
            if (typeof link === "string" && link.length > 0 && section.rows)
                section.rows.importLink(link)
        })
    }

    // qmllint disable unqualified
    Component {
        id: linkDialog
        MdictUrlDialog { rows: section.rows }
    }
    Component {
        id: importMenu
        RowActionMenu {
            menuWidth: 320
            items: [{ id: "local", icon: "folder", label: qsTr("mdict.importLocal") },
                    { id: "url", icon: "link", label: qsTr("mdict.importUrl") }]
        }
    }
    // qmllint enable unqualified

    // The delegates and the components below are made in other contexts (the repeater, the
    // tile's loader, the dialogs), so the file cannot bind its components.
    // qmllint disable unqualified
    Repeater {
        model: section.rows ? section.rows.bundles : []
        delegate: MdictSourceRow {
            required property var modelData
            width: section.width
            bundleId: modelData.id
            name: modelData.name
            hasResources: modelData.hasResources
            selected: modelData.selected
            busy: section.rows.busy
            onSelectRequested: section.rows.select(bundleId)
            onSupplementRequested: section.pickFiles(bundleId)
            onDeleteRequested: section.rows.deleteBundle(bundleId)
        }
    }

    // The import row, or the progress of the running import.
    SettingsTile {
        id: importTile
        objectName: "mdict-import"
        visible: !section.rows.busy
        icon: "\u2295"
        title: qsTr("mdict.import")
        tappable: section.rows.importTappable
        trailing: section.rows.loadFailed ? retryButton : emptyTrailing
        onTapped: Dialogs.showAdaptivePopover(importTile, importMenu, 320,
            { alwaysAnchor: true, shrinkWrapWidth: true, backgroundColor: Theme.tokens.surface },
            result => {
                if (result === "local")
                    section.pickFiles("")
                else if (result === "url")
                    section.openLinkDialog()
            })
    }
    Component { id: emptyTrailing; Item {} }
    Component {
        id: retryButton
        AppButton {
            objectName: "mdict-retry-load"
            flat: true
            text: qsTr("common.retry")
            onClicked: section.rows.retryLoad()
        }
    }
    // qmllint enable unqualified

    Column {
        objectName: "mdict-progress"
        visible: section.rows.busy
        width: section.width
        leftPadding: 16
        rightPadding: 16
        topPadding: 10
        bottomPadding: 12
        spacing: 6
        Item {
            width: parent.width - 32
            height: Math.max(progressText.implicitHeight, cancelButton.implicitHeight)
            Label {
                id: progressText
                textFormat: Text.PlainText
                objectName: "mdict-progress-text"
                anchors { left: parent.left; right: cancelButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                elide: Text.ElideRight
                font.pixelSize: 15
                color: Theme.scheme.onSurface
                text: qsTr(section.rows.importMessage)
                      + (section.rows.importPercent >= 0 ? " " + section.rows.importPercent + "%" : "")
            }
            AppButton {
                id: cancelButton
                objectName: "mdict-cancel-import"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                flat: true
                text: qsTr("common.cancel")
                onClicked: section.rows.cancelImport()
            }
        }
        ProgressBar {
            objectName: "mdict-progress-bar"
            width: parent.width - 32
            from: 0
            to: 100
            indeterminate: section.rows.importPercent < 0
            value: Math.max(0, section.rows.importPercent)
            palette.highlight: Theme.tokens.accent
            palette.dark: Theme.tokens.accent
        }
        Label {
            textFormat: Text.PlainText
            objectName: "mdict-foreground"
            width: parent.width - 32
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryText
            text: qsTr("mdict.foreground")
        }
    }
}
