// The message cards of the demo's "critique" channel for review
// (tools/screenshot.sh --demo): a poll with votes, an event with answers,
// a game under way and a link card with its picture and reactions, as the
// chat view's rows show them. `pick` opens the emoji sheet ("emoji"), the
// sticker sheet ("sticker") or the emoji settings ("settings") over them.
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    readonly property bool compact: width < 700
    property string pick

    ChatItems {
        id: chatItems
        state: demoState
        channel: demoIds.critique
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: 12
        model: chatItems.rows
        interactive: false
        Component.onCompleted: positionViewAtEnd()
        onCountChanged: positionViewAtEnd()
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
                compact: root.compact
            }
        }
    }
    Timer {
        interval: 300
        running: root.pick.length > 0
        onTriggered: {
            if (root.pick === "emoji")
                Screens.pickEmoji(root, demoState, demoIds.space, function() {})
            else if (root.pick === "sticker")
                Screens.pickSticker(root, demoState, demoIds.space, function() {})
            else if (root.pick === "settings") {
                // The page works on the selected space.
                const call = demoState.selectServerFrom(demoIds.space, demoIds.critique)
                call.done.connect(function() {
                    Screens.showEmojiSettings(root, demoState, demoIds.space)
                })
            }
        }
    }
}
