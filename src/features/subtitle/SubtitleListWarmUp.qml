import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Merlowave

// A clipped list with one current subtitle row and its action bar, drawn for a couple of
// frames where nothing shows (outside a 1x1 clip) and then let go. A list opened afterwards
// finds its types, icons, fonts and draw pipelines ready: under software GL the first list of
// a run otherwise pays about 80 ms for them in its first frame.
Item {
    id: warmUp
    objectName: "subtitle-list-warm-up"
    // Set once the row has been drawn.
    property bool done: false
    property int _swaps: 0
    width: 1
    height: 1
    clip: true
    Accessible.ignored: true

    ListView {
        x: 2
        width: 320
        height: 200
        clip: true
        interactive: false
        model: 1
        ScrollBar.vertical: ScrollBar {}
        delegate: SubtitleRow {
            index: 0
            sentenceIndex: -1
            text: ""
            translation: "Warm-up 预热 ウォームアップ"
            timeLabel: "00:00"
            rowState: 1
            current: true
            lingering: false
            hasActions: true
            showTranscript: true
            showTranslation: true
            listModel: SubtitleScreens.createList(ListView.view)
            textScale: 1
            contentWidth: 320
        }
    }

    Connections {
        target: warmUp.Window.window
        enabled: !warmUp.done
        // The frame in which the row first appears may already be on its way: wait for two.
        function onFrameSwapped() {
            if (++warmUp._swaps >= 2)
                warmUp.done = true;
            else
                warmUp.Window.window.update();
        }
    }
    Window.onWindowChanged: if (warmUp.Window.window) warmUp.Window.window.update()
}
