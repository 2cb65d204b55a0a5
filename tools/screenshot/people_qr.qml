// The people screens: the friend QR code, opened over a friends page
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/people_qr.qml).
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
        onTriggered: People.showMyQr(root, demoState)
    }
}
