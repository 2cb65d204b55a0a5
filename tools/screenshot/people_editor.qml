// The people screens: the profile editor for the demo space, opened over a friends page
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/people_editor.qml).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    FriendsPage {
        anchors.fill: parent
        state: demoState
    }
    Timer {
        interval: 50
        running: true
        onTriggered: People.showProfileEditor(root, demoState, demoIds.space)
    }
}
