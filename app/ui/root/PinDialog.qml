// Asks for a PIN: the title, the help text (muted, when given) and a PIN
// field. "OK" and Enter answer the field's text (empty included); "Cancel"
// and a press outside answer nothing. The field is emptied as it closes.
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "pinDialog"
    property string help
    width: Math.min(380, parent ? parent.width - 32 : 380)
    onOpened: field.forceActiveFocus()
    onClosed: field.clear()

    function submit() {
        const typed = field.text
        field.clear()
        dialog.finish(typed)
    }

    contentItem: Column {
        spacing: 16
        Text {
            width: parent.width
            visible: dialog.help.length > 0
            text: dialog.help
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        PinField {
            id: field
            objectName: "pinDialogField"
            width: parent.width
            onAccepted: dialog.submit()
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "pinDialogCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "pinDialogOk"
                text: "OK"
                filled: true
                onClicked: dialog.submit()
            }
        }
    }
}
