// "Delete <server>?": the owner types the space's name to confirm; the
// red button is enabled only while the name typed matches.
import QtQuick
import App

DialogFrame {
    id: dialog
    property var overview
    objectName: "deleteServerDialog"
    title: "Delete " + overview.name + "?"
    width: Math.min(440, parent ? parent.width - 32 : 440)
    onOpened: field.field.forceActiveFocus()

    contentItem: Column {
        spacing: 16
        Text {
            width: parent.width
            text: "Every channel and message is deleted for everyone. Type the server name to confirm."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        DialogField {
            id: field
            width: parent.width
            fieldObjectName: "deleteServerField"
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "deleteServerCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "deleteServerConfirm"
                text: "Delete server"
                filled: true
                destructive: true
                enabled: dialog.overview.deleteAllowed(field.text)
                onClicked: {
                    dialog.overview.deleteServer(field.text)
                    dialog.close()
                }
            }
        }
    }
}
