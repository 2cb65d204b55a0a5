// My friend link as a QR code with my username, and a button that copies
// the link (or the username where no link can be made).
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "myQrDialog"
    property var state
    title: "Add me as a friend"
    width: Math.min(320, parent ? parent.width - 32 : 320)

    FriendLinkModel {
        id: link
        state: dialog.state ? dialog.state : null
    }

    contentItem: Column {
        spacing: 14
        Rectangle {
            objectName: "qrBox"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: link.link.length > 0
            width: 220 + 28
            height: width
            radius: 20
            color: "white"
            QrCode {
                objectName: "qrCode"
                anchors.fill: parent
                anchors.margins: 14
                text: link.link
            }
        }
        Text {
            objectName: "qrHandle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "@" + link.handle
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 20 * AppFrame.textScale
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: link.explanation
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "qrCopy"
                text: link.copyLabel
                onClicked: {
                    link.copy()
                    Ui.toast(dialog, "Copied")
                }
            }
            DialogButton {
                objectName: "qrDone"
                text: "Done"
                filled: true
                onClicked: dialog.close()
            }
        }
    }
}
