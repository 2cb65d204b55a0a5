// Asks for the name of a new emoji or sticker: one field (between colons
// for an emoji), the line "Letters, numbers and _" under it, "Cancel" and
// "Add"; "Add" and Enter answer the field's text with white space trimmed.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "emojiNameDialog"
    property bool sticker: false
    title: sticker ? "Name the sticker" : "Name the emoji"
    width: Math.min(380, parent ? parent.width - 32 : 380)
    onOpened: nameField.forceActiveFocus()

    contentItem: Column {
        spacing: 20
        Column {
            width: parent.width
            spacing: 6
            Item {
                width: parent.width
                height: nameField.implicitHeight
                Text {
                    id: before
                    visible: !dialog.sticker
                    anchors.verticalCenter: parent.verticalCenter
                    text: ":"
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 18 * AppFrame.textScale
                    font.weight: Font.Bold
                }
                TextField {
                    id: nameField
                    objectName: "emojiNameField"
                    anchors.left: dialog.sticker ? parent.left : before.right
                    anchors.leftMargin: dialog.sticker ? 0 : 6
                    anchors.right: dialog.sticker ? parent.right : after.left
                    anchors.rightMargin: dialog.sticker ? 0 : 6
                    Accessible.name: dialog.title
                    color: Theme.text
                    selectionColor: Theme.accent
                    selectedTextColor: "white"
                    font.pixelSize: 15 * AppFrame.textScale
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    onAccepted: dialog.finish(text.trim())
                    background: Rectangle {
                        implicitHeight: 44
                        radius: 10
                        color: Theme.input
                        border.width: nameField.activeFocus ? 1.5 : 1
                        border.color: nameField.activeFocus ? Theme.accent : Theme.border
                    }
                }
                Text {
                    id: after
                    visible: !dialog.sticker
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: ":"
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 18 * AppFrame.textScale
                    font.weight: Font.Bold
                }
            }
            Text {
                text: "Letters, numbers and _"
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 12 * AppFrame.textScale
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "emojiNameCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "emojiNameAdd"
                text: "Add"
                filled: true
                onClicked: dialog.finish(nameField.text.trim())
            }
        }
    }
}
