// The post dialog over the Moments page
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/social_post.qml).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    MomentsPage {
        anchors.fill: parent
        state: demoState
    }
    Timer {
        interval: 50
        running: true
        onTriggered: Social.postMomentDialog(root, demoState)
    }
}
