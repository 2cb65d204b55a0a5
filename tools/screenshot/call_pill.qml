// Back to the chats during a call of the demo: the call pill at the top,
// a channel of the space open and the room's members in the channel list
// (tools/screenshot.sh --demo-call room --wait 4000 tools/screenshot/call_pill.qml).
import QtQuick
import App

CallOverlay {
    id: overlay
    state: demoState
    HomeScreen {
        anchors.fill: parent
        state: overlay.state
    }
    Timer {
        interval: 50
        running: true
        onTriggered: {
            for (let i = 0; i < overlay.resources.length; ++i) {
                if (overlay.resources[i].objectName === "callOverlayModel")
                    overlay.resources[i].expanded = false
            }
            demoState.selectServerFrom(demoIds.space, demoIds.general)
        }
    }
}
