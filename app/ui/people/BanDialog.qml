// The ban confirmation with an optional reason of up to 300 characters;
// "Ban" answers the reason as typed.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "banDialog"
    width: Math.min(420, parent ? parent.width - 32 : 420)
    onOpened: reason.field.forceActiveFocus()
    contentItem: Column {
        spacing: 14
        Text {
            width: parent.width
            text: "They're removed from the server and can't come back, even with an invite, until they're unbanned."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        DialogField {
            id: reason
            width: parent.width
            label: "Reason (optional)"
            fieldObjectName: "banReason"
            field.maximumLength: 300
        }
        Text {
            objectName: "banReasonCount"
            anchors.right: parent.right
            text: reason.text.length + "/300"
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 11 * AppFrame.textScale
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "banCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "banConfirm"
                text: "Ban"
                filled: true
                destructive: true
                onClicked: dialog.finish(reason.text)
            }
        }
    }
}
