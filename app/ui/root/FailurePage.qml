// The page after a restore that failed: what went wrong, and "Try again"
// and "Sign out" (or only "Sign in again" when the saved keys cannot be
// opened, which no retry cures).
import QtQuick
import App

Rectangle {
    id: page
    objectName: "failurePage"
    property var controller
    color: Theme.chat

    Column {
        anchors.centerIn: parent
        width: Math.min(440, page.width - 48)
        spacing: 12
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "cloud-off"
            size: 56
            color: Theme.muted
        }
        Text {
            objectName: "failureTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.controller ? page.controller.failureTitle : ""
            textFormat: Text.PlainText
            color: Theme.text
            wrapMode: Text.Wrap
            font.pixelSize: 18 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            objectName: "failureMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.controller ? page.controller.message : ""
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
            font.pixelSize: 14 * AppFrame.textScale
        }
        Item { width: 1; height: 4 }
        RootButton {
            objectName: "signInAgainButton"
            visible: page.controller !== null && page.controller.keysBroken
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Sign in again"
            onClicked: page.controller.signOutNow()
        }
        RootButton {
            objectName: "tryAgainButton"
            visible: page.controller !== null && !page.controller.keysBroken
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Try again"
            onClicked: page.controller.restore()
        }
        RootButton {
            objectName: "failureSignOutButton"
            visible: page.controller !== null && !page.controller.keysBroken
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "text"
            text: "Sign out"
            onClicked: page.controller.signOutNow()
        }
    }
}
