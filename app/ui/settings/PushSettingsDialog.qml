// "Notifications": what this computer does about notifications.
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "pushSettingsDialog"
    property var state
    title: "Notifications"
    width: Math.min(420, parent ? parent.width - 32 : 420)

    contentItem: Column {
        spacing: 18
        Text {
            width: dialog.availableWidth
            text: "On this computer Veyra shows notifications while it's running. Closed-app notifications are for Android phones."
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        DialogButton {
            objectName: "pushOk"
            anchors.right: parent.right
            text: "OK"
            filled: true
            onClicked: dialog.close()
        }
    }
}
