// The page of a banned account: the ban text and the sign-out.
import QtQuick
import App

Rectangle {
    id: page
    objectName: "bannedScreen"
    property string banText
    property var signOut
    color: Theme.chat

    Column {
        anchors.centerIn: parent
        width: Math.min(420, page.width - 48)
        spacing: 12
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "block"
            size: 56
            color: "#F2545B"
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Account banned"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 20 * AppFrame.textScale
            font.weight: Font.ExtraBold
        }
        Text {
            objectName: "banText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.banText
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        RootButton {
            objectName: "bannedSignOutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "text"
            text: "Sign out"
            onClicked: if (page.signOut) page.signOut()
        }
    }
}
