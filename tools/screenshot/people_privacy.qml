// The people screens: the privacy dialog, opened over a friends page
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/people_privacy.qml).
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
        onTriggered: People.showPrivacySettings(root, demoState)
    }
}
