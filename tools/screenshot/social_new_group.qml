// The new-group dialog over the conversation list
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/social_new_group.qml).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    ConversationList {
        width: 320
        height: parent.height
        state: demoState
    }
    Timer {
        interval: 50
        running: true
        onTriggered: Social.newGroupDialog(root, demoState)
    }
}
