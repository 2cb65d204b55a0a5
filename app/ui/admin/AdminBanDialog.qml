// The site ban's confirmation: what a ban does and the reason the banned
// person is told (one line, up to 300 characters). "Ban" answers the reason
// as typed.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "adminBanDialog"
    width: Math.min(440, parent ? parent.width - 32 : 440)
    onOpened: reason.field.forceActiveFocus()
    contentItem: Column {
        spacing: 14
        Text {
            width: parent.width
            text: "They're signed out at once and can't sign in again until you unban them. Their messages stay where they are."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        DialogField {
            id: reason
            width: parent.width
            label: "Reason (they see this)"
            fieldObjectName: "adminBanReason"
            field.maximumLength: 300
            onAccepted: dialog.finish(reason.text)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "adminBanCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "adminBanConfirm"
                text: "Ban"
                filled: true
                destructive: true
                onClicked: dialog.finish(reason.text)
            }
        }
    }
}
