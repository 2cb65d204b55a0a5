// The add-to-group dialog for a space that one friend has not joined
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/social_add_to_group.qml).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    Timer {
        interval: 50
        running: true
        onTriggered: Social.addToGroupDialog(root, demoState, demoIds.hikers)
    }
}
