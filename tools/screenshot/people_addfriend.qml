// The people screens: the friends page on its "Add friend" tab
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/people_addfriend.qml).
import QtQuick
import App

Rectangle {
    color: Theme.chat
    FriendsPage {
        anchors.fill: parent
        state: demoState
        tab: 2
    }
}
