// The people screens: the time-out dialog of a member's card, opened over a
// friends page (tools/screenshot.sh --demo --wait 2000 tools/screenshot/people_timeout.qml).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    FriendsPage {
        anchors.fill: parent
        state: demoState
    }
    ProfileCardModel {
        id: card
        state: demoState
        userId: demoIds.peer
        serverId: demoIds.space
    }
    Timer {
        interval: 300
        running: true
        onTriggered: People.timeoutDialog(root, card)
    }
}
