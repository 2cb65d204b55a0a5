// Stand-in for the keys screen (this device lacks the account's keys):
// says so and offers the sign-out.
import QtQuick
import App

Rectangle {
    id: page
    objectName: "keysScreen"
    property var state
    property var signOut
    color: Theme.chat

    Column {
        anchors.centerIn: parent
        width: Math.min(420, page.width - 48)
        spacing: 14
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Keys"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 20 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Not available in this version yet."
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        RootButton {
            objectName: "keysSignOutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "text"
            text: "Sign out"
            onClicked: if (page.signOut) page.signOut()
        }
    }
}
