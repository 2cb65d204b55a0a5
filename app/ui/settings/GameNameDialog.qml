// "What should it say?": the name shown for a game added by hand, filled
// with a proposal; "Add" and Enter answer the text.
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "gameNameDialog"
    property string fileName
    property string proposed
    title: "What should it say?"
    width: Math.min(400, parent ? parent.width - 32 : 400)
    onOpened: { field.field.text = proposed; field.field.forceActiveFocus() }

    contentItem: Column {
        spacing: 14
        DialogField {
            id: field
            width: parent.width
            label: "Game name"
            fieldObjectName: "gameNameField"
            field.maximumLength: 64
            onAccepted: dialog.finish(field.text)
        }
        Text {
            width: parent.width
            text: "For " + dialog.fileName
            textFormat: Text.PlainText
            color: Theme.muted
            elide: Text.ElideMiddle
            font.pixelSize: 12 * AppFrame.textScale
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton { objectName: "gameNameCancel"; text: "Cancel"; onClicked: dialog.close() }
            DialogButton { objectName: "gameNameAdd"; text: "Add"; filled: true; onClicked: dialog.finish(field.text) }
        }
    }
}
