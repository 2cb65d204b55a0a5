// The demo's "general" channel as the chat view's items make its rows, with
// the action sheet of the user's own first message open
// (tools/screenshot.sh --demo).
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    property bool opened: false

    ChatItems {
        id: chatItems
        state: demoState
        channel: demoIds.general
    }
    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: 24
        model: chatItems.rows
        interactive: false
        delegate: Item {
            required property var row
            width: list.width
            height: row.kind === "item" ? message.height : 36
            Text {
                visible: parent.row.kind === "day"
                anchors.centerIn: parent
                text: parent.row.label || ""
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
                Component.onCompleted: {
                    if (!root.opened && parent.row.kind === "item" && parent.row.from === demoState.myId) {
                        root.opened = true
                        Qt.callLater(message.openSheet)
                    }
                }
            }
        }
    }
}
