// A one-line text prompt: the field with its label and hint, "Cancel" and
// the action. The action and Enter answer the text exactly as typed.
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "askTextDialog"
    property string label
    property string hint
    property string action: "OK"
    width: Math.min(420, parent ? parent.width - 32 : 420)
    onOpened: field.field.forceActiveFocus()

    contentItem: Column {
        spacing: 20
        DialogField {
            id: field
            width: parent.width
            label: dialog.label
            hint: dialog.hint
            fieldObjectName: "askTextField"
            onAccepted: dialog.finish(field.text)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "askTextCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "askTextAction"
                text: dialog.action
                filled: true
                onClicked: dialog.finish(field.text)
            }
        }
    }
}
