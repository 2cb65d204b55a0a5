// The page shown while the saved session is restored: a centred progress
// indicator and nothing else.
import QtQuick
import App
import QtQuick.Controls.Basic

Rectangle {
    objectName: "loadingPage"
    color: Theme.chat
    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
