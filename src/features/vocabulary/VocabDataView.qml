import QtQuick
import QtQuick.Controls
import Merlowave

// The words section: loading before the first load, the error when there is nothing to show,
// else the dashboard (due card, overview, calendar, schedule), pulled down to reload.
Item {
    id: view
    objectName: "vocab-data-view"
    property var shell: null
    readonly property VocabularyController controller: VocabularyScreens.controller()
    // Taken anew at every change of the controller (the day may have changed too).
    property var schedule: view.controller.scheduleDays()

    function scrollToTop() { flick.contentY = flick.originY }

    Connections {
        target: view.controller
        function onChanged() {
            view.schedule = view.controller.scheduleDays()
        }
    }

    AppLoadingState {
        objectName: "vocab-loading"
        anchors.fill: parent
        visible: !view.controller.hasLoaded && view.controller.isLoading
    }
    AppErrorState {
        objectName: "vocab-error"
        anchors.fill: parent
        anchors.bottomMargin: App.metrics.shellContentBottomInset() / 2
        visible: !loadingVisible() && view.controller.errorText !== "" && view.controller.totalCount === 0
        message: view.controller.errorText
        onRetry: view.controller.load()
        function loadingVisible() { return !view.controller.hasLoaded && view.controller.isLoading }
    }

    Flickable {
        id: flick
        objectName: "vocab-dashboard"
        anchors.fill: parent
        visible: !(!view.controller.hasLoaded && view.controller.isLoading)
                 && !(view.controller.errorText !== "" && view.controller.totalCount === 0)
        clip: true
        contentWidth: width
        // Always a little taller than the view, so a short dashboard can be pulled too.
        contentHeight: Math.max(cards.implicitHeight + 4 + App.metrics.shellContentBottomInset(), height + 1)
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < originY - 64) view.controller.load()
        onContentYChanged: if (view.shell && !App.metrics.wide) view.shell.visibility.handleScroll(flick, true, contentY - originY)

        Column {
            id: cards
            x: 20
            y: 4
            width: flick.width - 40
            spacing: 12
            VocabDueCard {
                width: cards.width
                dueCount: view.controller.dueCount
                streak: view.controller.currentStreak
                canStart: VocabularyScreens.reviewAvailable
                onStart: VocabularyScreens.openReview()
            }
            VocabOverviewCard {
                width: cards.width
                newCount: view.controller.newCount
                learningCount: view.controller.learningCount
                masteredCount: view.controller.masteredCount
                canOpen: VocabularyScreens.listAvailable
                onOpen: function(group) { VocabularyScreens.openList(group) }
            }
            VocabCalendarCard {
                width: cards.width
                controller: view.controller
            }
            VocabScheduleCard {
                width: cards.width
                days: view.schedule
            }
        }
    }
    BusyIndicator {
        objectName: "vocab-refreshing"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 4 }
        running: view.controller.hasLoaded && view.controller.isLoading
        visible: running
        width: 28
        height: 28
    }
}
