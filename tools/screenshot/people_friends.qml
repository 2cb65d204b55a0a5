// The people screens: the friends page on its Friends tab
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/people_friends.qml).
import QtQuick
import App

Rectangle {
    color: Theme.chat
    FriendsPage {
        anchors.fill: parent
        state: demoState
        tab: 0
    }
}
