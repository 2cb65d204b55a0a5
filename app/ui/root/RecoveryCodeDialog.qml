// The recovery code, shown this once: "Copy", and "Done" only once the user
// ticks that the code is saved. A press outside does not close it. The code
// lives only here.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "recoveryCodeDialog"
    property string code
    title: "Your recovery code"
    width: Math.min(460, parent ? parent.width - 32 : 460)
    closePolicy: Popup.NoAutoClose
    onClosed: code = ""

    // Only for its clipboard call: no state.
    BackupModel { id: clipboard }

    contentItem: Column {
        spacing: 14
        Text {
            width: parent.width
            text: "Write it down or save it in a password manager. You need it to sign in on another device."
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        Rectangle {
            width: parent.width
            height: codeText.implicitHeight + 28
            radius: 12
            color: Theme.input
            TextEdit {
                id: codeText
                objectName: "recoveryCodeText"
                anchors.centerIn: parent
                width: parent.width - 24
                text: dialog.code
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                horizontalAlignment: TextEdit.AlignHCenter
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.text
                selectionColor: Theme.accent
                font.family: "monospace"
                font.pixelSize: 18 * AppFrame.textScale
                font.weight: Font.Bold
                font.letterSpacing: 1.2
            }
        }
        Item {
            width: parent.width
            height: copyButton.implicitHeight
            RootButton {
                id: copyButton
                objectName: "recoveryCodeCopy"
                anchors.right: parent.right
                kind: "text"
                iconName: "copy"
                text: "Copy"
                implicitHeight: 36
                onClicked: {
                    clipboard.copySecret(dialog.code)
                    Ui.toast(dialog, "Copied")
                }
            }
        }
        Text {
            text: "It's shown only this once."
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: Math.round(12.5 * AppFrame.textScale)
        }
        CheckBox {
            id: saved
            objectName: "recoveryCodeSaved"
            text: "I've saved my recovery code"
            Accessible.name: text
            indicator: Rectangle {
                implicitWidth: 20
                implicitHeight: 20
                x: saved.leftPadding
                y: (saved.height - height) / 2
                radius: 6
                color: saved.checked ? Theme.accent : Theme.input
                border.width: saved.checked ? 0 : 1.5
                border.color: Theme.border
                Icon {
                    anchors.centerIn: parent
                    visible: saved.checked
                    name: "check"
                    size: 14
                    color: "white"
                }
            }
            contentItem: Text {
                leftPadding: saved.indicator.width + saved.spacing
                text: saved.text
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 14 * AppFrame.textScale
                verticalAlignment: Text.AlignVCenter
            }
        }
        DialogButton {
            objectName: "recoveryCodeDone"
            anchors.right: parent.right
            text: "Done"
            filled: true
            enabled: saved.checked
            onClicked: dialog.close()
        }
    }
}
