// Asks before leaving a space or a group chat; answers with `answered`
// (true for "Leave") when it closes, false however else it is dismissed.
import QtQuick
import QtQuick.Controls.Basic
import App

Dialog {
    id: dialog
    property var server
    property bool _yes: false
    signal answered(bool yes)
    objectName: "leaveServerDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { color: Theme.raised; radius: 16; border.color: Theme.border }
    header: Text {
        text: "Leave " + (dialog.server ? dialog.server.name : "") + "?"
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.text
        font.pixelSize: 18 * AppFrame.textScale
        font.weight: Font.Bold
        leftPadding: 20
        rightPadding: 20
        topPadding: 20
    }
    contentItem: Text {
        objectName: "leaveServerText"
        text: dialog.server && dialog.server.group
              ? "You won't get its messages any more unless someone adds you back."
              : "You won't be able to read its channels unless someone invites you back."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.muted
        font.pixelSize: 14 * AppFrame.textScale
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        rightPadding: 16
        bottomPadding: 16
        HomeButton {
            objectName: "leaveServerConfirm"
            text: "Leave"
            look: "filled"
            tint: "#F2545B"
            onClicked: { dialog._yes = true; dialog.close() }
        }
        HomeButton {
            objectName: "leaveServerCancel"
            text: "Cancel"
            look: "text"
            tint: Theme.text
            onClicked: dialog.close()
        }
    }
    onClosed: answered(_yes)
}
