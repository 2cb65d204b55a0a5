// Stands in for the message row in this branch's tests: the author over a
// group's first message, and the body as plain text.
import QtQuick
import App

Item {
    id: messageRow
    property var state
    property var chat
    property var row
    property bool threadMode
    property bool compact
    signal replyRequested(var item)
    signal editRequested(var item)
    signal forwardRequested(var item)
    signal threadRequested(string key)
    objectName: "messageRow_" + (row ? row.key : "")
    implicitHeight: column.implicitHeight + (row && row.head ? 14 : 2) + 2

    UserAvatar {
        visible: messageRow.row && messageRow.row.head
        x: 20
        y: 14
        state: messageRow.state
        userId: messageRow.row ? messageRow.row.from : undefined
        serverId: messageRow.chat ? messageRow.chat.server : undefined
        size: 40
    }
    Column {
        id: column
        x: 76
        y: messageRow.row && messageRow.row.head ? 14 : 2
        width: parent.width - 96
        Row {
            visible: messageRow.row && messageRow.row.head
            spacing: 8
            UserName {
                state: messageRow.state
                userId: messageRow.row ? messageRow.row.from : undefined
                serverId: messageRow.chat ? messageRow.chat.server : undefined
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Text {
                anchors.bottom: parent.bottom
                text: messageRow.row ? messageRow.row.time : ""
                color: Theme.faint
                font.pixelSize: 11 * AppFrame.textScale
            }
        }
        Text {
            width: parent.width
            text: messageRow.row && messageRow.row.title ? messageRow.row.title : ""
            visible: text.length > 0
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 17 * AppFrame.textScale
            font.weight: Font.ExtraBold
        }
        Text {
            objectName: "messageBody"
            width: parent.width
            text: messageRow.row && messageRow.row.body ? messageRow.row.body : ""
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 15 * AppFrame.textScale
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "threadChip_" + (messageRow.row ? messageRow.row.key : "")
            visible: messageRow.row && messageRow.row.threadChip === true
            text: messageRow.row && messageRow.row.repliesLabel ? messageRow.row.repliesLabel : ""
            color: Theme.accent
            font.pixelSize: 13 * AppFrame.textScale
            font.weight: Font.Bold
            MouseArea {
                anchors.fill: parent
                onClicked: messageRow.threadRequested(messageRow.row.itemKey)
            }
        }
    }
}
