// "New bot": the bot's name. "Create" answers the name trimmed.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "newBotDialog"
    title: "New bot"
    width: Math.min(420, parent ? parent.width - 32 : 420)
    onOpened: nameField.field.forceActiveFocus()

    contentItem: Column {
        spacing: 12
        DialogField {
            id: nameField
            width: parent.width
            label: "Bot name"
            fieldObjectName: "newBotName"
            field.maximumLength: 32
            onAccepted: dialog.finish(nameField.text.trim())
        }
        Text {
            width: parent.width
            text: "A bot is an account that joins this server. It reads and posts end-to-end encrypted like a person: its keys are made on this device and handed to you in its secret."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "newBotCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "newBotCreate"
                text: "Create"
                filled: true
                onClicked: dialog.finish(nameField.text.trim())
            }
        }
    }
}
