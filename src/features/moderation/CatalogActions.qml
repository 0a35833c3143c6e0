import QtQuick
import QtQuick.Controls
import Merlowave

// The show and episode pages' share, takedown and tag flows: the share popover, the take-down
// dialog, restoring with a question, and the two tag dialogs. Notices show over `caller`.
Item {
    id: flows
    readonly property TakedownActions actions: LinkScreens.createTakedownActions(flows)
    property var shareItems: []
    property string pendingKind: "show"
    property string pendingShowId
    property string pendingGuid
    property string pendingTitle
    signal langTagSaved()

    function share(caller, link) {
        if (link.length === 0)
            return
        flows.shareItems = LinkScreens.shareRows()
        Dialogs.showAdaptivePopover(caller, shareMenu, 240,
            { alwaysAnchor: true, shrinkWrapWidth: true, backgroundColor: Theme.tokens.surface },
            id => { if (id === "copyLink") LinkScreens.copyLink(link, caller) })
    }
    function takedown(caller, kind, showId, rssGuid, title) {
        flows.pendingKind = kind
        flows.pendingShowId = showId
        flows.pendingGuid = rssGuid || ""
        flows.pendingTitle = title || ""
        Dialogs.showPaneDialog(caller, takedownBody, {}, result => {
            if (result === true)
                flows.actions.afterTakedown()
        })
    }
    function restore(caller, kind, showId, rssGuid) {
        Dialogs.showConfirmDialog(caller, qsTr("takedown.restore"), qsTr("takedown.restoreMessage"),
            { title: qsTr("takedown.restoreTitle") },
            confirmed => { if (confirmed) flows.actions.restoreItem(kind, showId, rssGuid || "") })
    }
    function openDaiTag(caller, showId) {
        flows.pendingShowId = showId
        Dialogs.showPaneDialog(caller, daiBody, {}, result => {
            if (result === true)
                Notices.show(caller, qsTr("devMode.daiTag.saved"), { closePrevious: true })
        })
    }
    function openLangTag(caller, showId) {
        flows.pendingShowId = showId
        Dialogs.showPaneDialog(caller, langBody, {}, result => {
            if (result === true) {
                flows.langTagSaved()
                Notices.show(caller, qsTr("devMode.langTag.saved"), { closePrevious: true })
            }
        })
    }

    // qmllint disable unqualified
    Component {
        id: shareMenu
        RowActionMenu { menuWidth: 240; items: flows.shareItems }
    }
    Component {
        id: takedownBody
        TakedownDialogBody {
            kind: flows.pendingKind
            showId: flows.pendingShowId
            rssGuid: flows.pendingGuid
            itemTitle: flows.pendingTitle
        }
    }
    Component {
        id: daiBody
        ShowDaiTagDialogBody { showId: flows.pendingShowId }
    }
    Component {
        id: langBody
        ShowLangTagDialogBody { showId: flows.pendingShowId }
    }
    // qmllint enable unqualified
}
