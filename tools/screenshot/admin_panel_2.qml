// The site admin panel of the demo's site, on its servers tab
// (tools/screenshot.sh --demo --wait 2500 tools/screenshot/admin_panel_2.qml).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    Timer {
        interval: 50
        running: true
        onTriggered: {
            const panel = Screens.showAdminPanel(root, demoState)
            panel.current = 2
        }
    }
}
