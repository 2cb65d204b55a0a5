// The people screens: the blocked sheet with one blocked person, opened over
// a friends page (tools/screenshot.sh --demo --wait 2500 tools/screenshot/people_blocked.qml).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    FriendsPage {
        anchors.fill: parent
        state: demoState
    }
    Component.onCompleted: {
        demoState.blockFrom(demoIds.kai).succeeded.connect(function() {
            People.showBlocked(root, demoState)
        })
    }
}
