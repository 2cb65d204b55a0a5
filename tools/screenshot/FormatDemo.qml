// The newest messages of the demo's "general" channel on the real chat
// rows, formatted text among them (inline styles, a link, a code block, a
// spoiler), for review; `revealAll` reveals every spoiler once shown.
import QtQuick
import App

Rectangle {
    id: root
    property bool revealAll: false
    color: Theme.chat

    ChatItems {
        id: chatItems
        state: demoState
        channel: demoIds.general
    }
    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        model: chatItems.rows
        interactive: false
        onCountChanged: positionViewAtEnd()
        Component.onCompleted: positionViewAtEnd()
        delegate: Item {
            required property var row
            width: list.width
            height: row.kind === "item" ? message.height : 36
            Text {
                visible: parent.row.kind === "day"
                anchors.centerIn: parent
                text: parent.row.label || ""
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            MessageRow {
                id: message
                visible: parent.row.kind === "item"
                width: parent.width
                state: demoState
                chat: chatItems
                row: parent.row.kind === "item" ? parent.row : null
                compact: root.width < 700
            }
            Timer {
                interval: 200
                running: root.revealAll
                onTriggered: {
                    const body = message.children.length > 0 ? root.findBody(message) : null
                    if (body)
                        for (let i = 0; i < 8; ++i)
                            body.reveal(i)
                }
            }
        }
    }
    function findBody(item) {
        if (item.objectName === "messageBody")
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findBody(item.children[i])
            if (found)
                return found
        }
        return null
    }
}
