// The people screens: the signed-in shell after choosing Friends, at the
// size given (tools/screenshot.sh --demo --wait 2000 --size 800x700
// tools/screenshot/people_home_friends.qml).
import QtQuick
import App

Rectangle {
    color: Theme.chat
    HomeScreen {
        anchors.fill: parent
        state: demoState
    }
    Component.onCompleted: demoState.selectFriends()
}
