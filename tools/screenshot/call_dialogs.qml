// The voice & video settings, or with --demo-call the screen picker, over
// the demo user's home screen
// (tools/screenshot.sh --demo --wait 3000 tools/screenshot/call_dialogs.qml;
// tools/screenshot.sh --demo-call room --wait 4000 tools/screenshot/call_dialogs.qml).
import QtQuick
import App

CallOverlay {
    id: overlay
    state: demoState
    HomeScreen {
        id: home
        anchors.fill: parent
        state: overlay.state
    }
    Timer {
        interval: 300
        running: true
        onTriggered: {
            if (demoState.calls.inCall)
                Screens.pickScreen(overlay, demoState, function() {})
            else
                Screens.showAudioSettings(home, demoState)
        }
    }
}
