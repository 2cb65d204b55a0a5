// The call overlay over the demo user's home screen, during a call of the
// demo: the call screen, or the incoming-call card while a call rings
// (tools/screenshot.sh --demo-call room --wait 4000 tools/screenshot/call_overlay.qml).
import QtQuick
import App

CallOverlay {
    id: overlay
    state: demoState
    HomeScreen {
        anchors.fill: parent
        state: overlay.state
    }
}
