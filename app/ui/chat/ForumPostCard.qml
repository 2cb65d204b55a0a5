// One forum post: its heading, the start of its body, who wrote it, how
// many replies it has and when it was last active. A tap opens it.
import QtQuick
import App

Rectangle {
    id: card
    property var post  // a row of ForumPosts
    property var state
    property var serverId
    signal opened()
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: post ? post.heading : ""
    Accessible.description: Ui.shownText(content)
    Accessible.onPressAction: card.opened()
    Keys.onReturnPressed: card.opened()
    Keys.onEnterPressed: card.opened()
    Keys.onSpacePressed: card.opened()
    FocusRing {}
    objectName: "forumPost_" + (post ? post.key : "")
    implicitHeight: content.implicitHeight + 28
    height: implicitHeight
    radius: 12
    color: mouse.containsMouse ? Qt.tint(Theme.raised, Theme.hover) : Theme.raised

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.opened()
    }

    Column {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 0

        Text {
            objectName: "postHeading"
            width: parent.width
            text: card.post ? card.post.heading : ""
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 16 * AppFrame.textScale
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item { width: 1; height: 4; visible: body.visible }
        Text {
            id: body
            objectName: "postBody"
            visible: card.post && card.post.body.length > 0
            width: parent.width
            text: card.post ? card.post.body : ""
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item { width: 1; height: 8 }
        Item {
            width: parent.width
            height: 20
            UserAvatar {
                id: avatar
                visible: card.post && !card.post.webhook
                anchors.verticalCenter: parent.verticalCenter
                state: card.state
                userId: card.post ? card.post.from : undefined
                serverId: card.serverId
                size: 18
            }
            UserName {
                id: author
                visible: card.post && !card.post.webhook
                anchors.left: avatar.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - 180)
                state: card.state
                userId: card.post ? card.post.from : undefined
                serverId: card.serverId
                color: Theme.muted
                font.pixelSize: Math.round(12.5 * AppFrame.textScale)
            }
            Text {
                id: hook
                visible: card.post && card.post.webhook
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - 180)
                text: card.post ? card.post.hookName : ""
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: Math.round(12.5 * AppFrame.textScale)
                elide: Text.ElideRight
            }
            Icon {
                id: bubble
                anchors.left: card.post && card.post.webhook ? hook.right : author.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "chat"
                size: 14
                color: Theme.faint
            }
            Text {
                objectName: "postReplies"
                anchors.left: bubble.right
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                text: card.post ? String(card.post.replyCount) : ""
                color: Theme.faint
                font.pixelSize: Math.round(12.5 * AppFrame.textScale)
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.post ? card.post.time : ""
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 12 * AppFrame.textScale
            }
        }
    }
}
