// What stands above the oldest loaded message: a channel's welcome, the
// start of a direct conversation, or a thread's header.
import QtQuick
import App

Item {
    id: intro
    property var state
    property var chat
    property var peer
    property var serverId
    readonly property var info: chat ? chat.intro : ({})
    objectName: "chatIntro"
    implicitHeight: (info.kind === "thread" ? threadLine.implicitHeight : column.implicitHeight) + 24

    Text {
        id: threadLine
        objectName: "threadHeader"
        visible: intro.info.kind === "thread"
        x: 20
        y: 12
        width: parent.width - 40
        text: intro.info.title || ""
        textFormat: Text.PlainText
        color: Theme.faint
        font.pixelSize: Math.round(12.5 * AppFrame.textScale)
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }

    Column {
        id: column
        visible: intro.info.kind !== "thread"
        x: 20
        y: 16
        width: parent.width - 40
        spacing: 0

        UserAvatar {
            visible: intro.info.kind === "dm"
            state: intro.state
            userId: intro.peer
            size: 72
            showStatus: true
        }
        Rectangle {
            visible: intro.info.kind === "channel"
            width: 68
            height: 68
            radius: 34
            color: Theme.raised
            Icon {
                anchors.centerIn: parent
                name: intro.info.icon || "hash"
                size: 36
                color: Theme.muted
            }
        }
        Item { width: 1; height: 10 }
        UserName {
            visible: intro.info.kind === "dm"
            width: parent.width
            state: intro.state
            userId: intro.peer
            font.pixelSize: 26 * AppFrame.textScale
            font.weight: Font.ExtraBold
        }
        Text {
            objectName: "introTitle"
            visible: intro.info.kind === "channel"
            width: parent.width
            text: intro.info.title || ""
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 26 * AppFrame.textScale
            font.weight: Font.ExtraBold
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 4; visible: topic.visible }
        Text {
            id: topic
            objectName: "introTopic"
            visible: (intro.info.topic || "").length > 0
            width: parent.width
            text: intro.info.topic || ""
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 15 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 4 }
        Text {
            objectName: "introText"
            width: parent.width
            text: intro.info.text || ""
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 15 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
    }
}
