// A new bot's secret or webhook's link, shown this once. Closing the
// dialog empties its fields and has the secret forgotten.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    property var secret
    objectName: "shownSecretDialog"
    title: secret ? secret.title : ""
    width: Math.min(480, parent ? parent.width - 32 : 480)
    closePolicy: Popup.CloseOnEscape
    onClosed: {
        valueText.text = ""
        exampleText.text = ""
        if (secret)
            secret.clear()
    }

    contentItem: Column {
        spacing: 12
        Text {
            width: parent.width
            text: dialog.secret ? dialog.secret.text : ""
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Rectangle {
            width: parent.width
            height: valueText.implicitHeight + 20
            radius: 10
            color: Theme.input
            TextEdit {
                id: valueText
                objectName: "shownSecretValue"
                x: 12
                y: 10
                width: parent.width - 24
                text: dialog.secret ? dialog.secret.value : ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                color: Theme.text
                selectionColor: Theme.accent
                font.family: "monospace"
                font.pixelSize: 13 * AppFrame.textScale
                wrapMode: TextEdit.WrapAnywhere
                Accessible.name: dialog.secret && dialog.secret.kind === "bot" ? "Bot secret" : "Webhook link"
            }
        }
        Text {
            text: "Example:"
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
        }
        TextEdit {
            id: exampleText
            objectName: "shownSecretExample"
            width: parent.width
            text: dialog.secret ? dialog.secret.example : ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            color: Theme.muted
            selectionColor: Theme.accent
            font.family: "monospace"
            font.pixelSize: 12 * AppFrame.textScale
            wrapMode: TextEdit.WrapAnywhere
        }
        Text {
            objectName: "shownSecretWarning"
            width: parent.width
            text: dialog.secret ? dialog.secret.warning : ""
            textFormat: Text.PlainText
            color: "#F0B232"
            font.pixelSize: 13 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "shownSecretCopy"
                text: "Copy"
                onClicked: dialog.secret.copy()
            }
            DialogButton {
                objectName: "shownSecretDone"
                text: "Done"
                filled: true
                onClicked: dialog.close()
            }
        }
    }
}
