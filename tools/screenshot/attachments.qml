// For review (tools/screenshot.sh --demo): the demo's "media" channel with
// a picture, files and voice messages as the chat view's rows show them,
// and the composer below. `view` opens the picture viewer over them.
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    property bool view: false

    ChatItems {
        id: chatItems
        state: demoState
        channel: demoIds.media
    }
    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.bottomMargin: 80
        model: chatItems.rows
        interactive: false
        Component.onCompleted: positionViewAtEnd()
        onCountChanged: positionViewAtEnd()
        delegate: Item {
            required property var row
            width: list.width
            height: row.kind === "item" ? message.height : 36
            MessageRow {
                id: message
                visible: parent.row.kind === "item"
                width: parent.width
                state: demoState
                chat: chatItems
                row: parent.row.kind === "item" ? parent.row : null
            }
        }
    }
    Timer {
        interval: 1500
        running: root.view
        onTriggered: {
            const box = root._find(list, "imageAttachment")
            if (box)
                box.openViewer()
        }
    }
    function _find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = _find(item.children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            const inner = _find(item.contentItem, name)
            if (inner)
                return inner
        }
        return null
    }
}
