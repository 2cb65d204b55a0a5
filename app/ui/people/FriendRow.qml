// One person on the friends page: the avatar (with the presence dot for
// accepted friends), the name in bold, "@handle · subtitle" beneath, and
// the row's action controls at the right. Tapping the row opens the card.
import QtQuick
import QtQuick.Controls.Basic
import App

ItemDelegate {
    id: row
    property var state
    // The row map of the friends model.
    property var entry: ({})
    default property alias actions: actionRow.data
    objectName: "friendRow_" + entry.user
    height: 60
    hoverEnabled: true
    Accessible.name: Ui.shownText(nameLabel) + ", @" + (entry.handle || "") + ", " + (entry.subtitle || "")
    onClicked: People.showProfileCard(row, row.state, entry.user, null)
    background: Rectangle {
        radius: 8
        color: row.hovered ? Theme.hover : "transparent"
    }
    contentItem: Item {
        UserAvatar {
            id: avatar
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            state: row.state
            userId: row.entry.user
            size: 40
            showStatus: row.entry.accepted === true
            ringColor: Theme.chat
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 12
            anchors.right: actionRow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            UserName {
                id: nameLabel
                objectName: "friendName_" + row.entry.user
                width: parent.width
                state: row.state
                userId: row.entry.user
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Text {
                objectName: "friendSubtitle_" + row.entry.user
                width: parent.width
                text: "@" + (row.entry.handle || "") + " · " + (row.entry.subtitle || "")
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 12 * AppFrame.textScale
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Row {
            id: actionRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
        }
    }
}
