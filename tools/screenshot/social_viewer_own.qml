// The moments viewer on my own moments, over the Moments page
// (tools/screenshot.sh --demo --wait 2500 tools/screenshot/social_viewer_own.qml).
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
                if (row.own)
                    Social.openMoments(root, demoState, row.entry)
            }
        }
    }
}
