// The settings of the selected space over the window: a dialog of 860 by
// 640 when the window was at least 800 wide as it opened, else a page
// over the whole window. It stays what it opened as; the tabs follow the
// window's width.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: screen
    property var state
    property int tab: 0
    // Decided once, by the window's width as the screen opens.
    property bool asDialog: true
    Component.onCompleted: asDialog = SpaceLayout.wide(parent ? parent.width : 0)
    objectName: "serverSettings"
    readonly property Item view: settingsView
    modal: true
    focus: true
    closePolicy: asDialog ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.CloseOnEscape
    padding: 0
    x: asDialog ? Math.max(0, ((parent ? parent.width : 0) - width) / 2) : 0
    y: asDialog ? Math.max(0, ((parent ? parent.height : 0) - height) / 2) : 0
    width: asDialog ? Math.min(860, parent ? parent.width - 24 : 860) : (parent ? parent.width : 0)
    height: asDialog ? Math.min(640, parent ? parent.height - 24 : 640) : (parent ? parent.height : 0)
    background: Rectangle {
        color: Theme.chat
        radius: screen.asDialog ? 16 : 0
        border.color: screen.asDialog ? Theme.border : "transparent"
    }
    contentItem: Item {
        ServerSettings {
            id: settingsView
            anchors.fill: parent
            anchors.margins: screen.asDialog ? 1 : 0
            cornerRadius: screen.asDialog ? 15 : 0
            state: screen.state
            tab: screen.tab
            windowWidth: screen.parent ? screen.parent.width : width
            onCloseRequested: screen.close()
        }
    }
}
