// The people screens: the profile card of a member of the demo space, opened over a friends page
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/people_card.qml).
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
        onTriggered: People.showProfileCard(root, demoState, demoIds.peer, demoIds.space)
    }
}
