// The people screens: my own profile card in the demo space, opened over a friends page
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/people_mycard.qml).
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
        onTriggered: People.showProfileCard(root, demoState, demoState.myId, demoIds.space)
    }
}
