// The people screens: the demo space's leaderboard, opened over a friends page
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/people_leaderboard.qml).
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
        onTriggered: People.showLeaderboard(root, demoState, demoIds.space)
    }
}
