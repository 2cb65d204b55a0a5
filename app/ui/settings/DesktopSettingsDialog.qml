// "Windows": keep running in the tray when the window closes, and start at
// login (in the tray).
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "desktopSettingsDialog"
    property var state
    title: "Windows"
    width: Math.min(420, parent ? parent.width - 32 : 420)
    Component.onCompleted: desktop.query()

    DesktopSettingsModel {
        id: desktop
        state: dialog.state
    }

    contentItem: Column {
        spacing: 12
        SettingsSwitchRow {
            width: parent.width
            switchObjectName: "desktopTraySwitch"
            iconName: "monitor"
            title: "Keep running in the tray"
            subtitle: "Closing the window keeps Veyra in the system tray, so messages and calls still arrive. Right-click the tray icon to quit."
            checked: desktop.closeToTray
            onToggled: function(on) { desktop.setCloseToTray(on) }
        }
        SettingsSwitchRow {
            id: login
            width: parent.width
            switchObjectName: "desktopLoginSwitch"
            iconName: "login"
            title: "Start with Windows"
            subtitle: "Opens in the tray when you sign in to Windows."
            checked: desktop.startsAtLogin === true
            switchEnabled: desktop.startsAtLogin !== undefined
            onToggled: function(on) {
                const failure = desktop.setStartsAtLogin(on)
                if (failure.length > 0)
                    Ui.toast(dialog, failure)
                // The switch shows what the system holds.
                login.checked = Qt.binding(function() { return desktop.startsAtLogin === true })
            }
        }
        DialogButton {
            objectName: "desktopDone"
            anchors.right: parent.right
            text: "Done"
            filled: true
            onClicked: dialog.close()
        }
    }
}
