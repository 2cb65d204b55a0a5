// The moments viewer on jonas's moments, over the Moments page
// (tools/screenshot.sh --demo --wait 2500 tools/screenshot/social_viewer.qml).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    MomentsPage {
        anchors.fill: parent
        state: demoState
    }
    MomentsModel {
        id: moments
        state: demoState
    }
    Timer {
        interval: 50
        running: true
        onTriggered: {
            for (let i = 0; i < moments.strip.count; ++i) {
                const row = moments.strip.get(i)
                if (row.label === "jonas")
                    Social.openMoments(root, demoState, row.entry)
            }
        }
    }
}
