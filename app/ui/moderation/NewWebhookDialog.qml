// "New webhook": the name shown on its posts and the channel it posts
// into. "Create" answers both.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    property var choices: []
    objectName: "newWebhookDialog"
    title: "New webhook"
    width: Math.min(440, parent ? parent.width - 32 : 440)

    contentItem: Column {
        spacing: 14
        DialogField {
            id: nameField
            width: parent.width
            label: "Name shown on posts"
            fieldObjectName: "newWebhookName"
            field.maximumLength: 32
            Component.onCompleted: text = "Webhook"
        }
        ModChoice {
            id: channel
            width: parent.width
            label: "Posts into"
            boxObjectName: "newWebhookChannel"
            model: dialog.choices
            currentIndex: 0
        }
        Rectangle {
            width: parent.width
            height: notice.implicitHeight + 20
            radius: 10
            color: Qt.rgba(0.94, 0.70, 0.20, 0.12)
            Icon {
                id: padlock
                x: 12
                y: 10
                name: "lock-open"
                size: 18
                color: "#F0B232"
            }
            Text {
                id: notice
                anchors.left: padlock.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 10
                text: "Webhook posts come from outside Veyra (scripts, a code-hosting service, home automation), so they aren't end-to-end encrypted. They're marked WEBHOOK in the chat."
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 13 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "newWebhookCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "newWebhookCreate"
                text: "Create"
                filled: true
                onClicked: dialog.finish({ channel: channel.currentIndex, name: nameField.text })
            }
        }
    }
}
