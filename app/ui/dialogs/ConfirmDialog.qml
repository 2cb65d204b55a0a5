// A confirmation: the title, the text, "Cancel" and a filled action button
// (red when the action destroys something). The action answers true; Enter
// presses the button with the focus (the action, which has it on opening).
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "confirmDialog"
    property string text
    property string action: "OK"
    property bool destructive: false
    width: Math.min(420, parent ? parent.width - 32 : 420)
    onOpened: actionButton.forceActiveFocus()

    function pressFocused() {
        if (cancelButton.activeFocus)
            dialog.close()
        else
            dialog.finish(true)
    }

    contentItem: Column {
        spacing: 20
        Keys.onReturnPressed: dialog.pressFocused()
        Keys.onEnterPressed: dialog.pressFocused()
        Text {
            objectName: "confirmText"
            width: parent.width
            visible: dialog.text.length > 0
            text: dialog.text
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                id: cancelButton
                objectName: "confirmCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                id: actionButton
                objectName: "confirmAction"
                text: dialog.action
                filled: true
                destructive: dialog.destructive
                onClicked: dialog.finish(true)
            }
        }
    }
}
