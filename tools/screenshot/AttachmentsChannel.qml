// The demo's "media" channel for review (tools/screenshot.sh --demo): a
// picture, files and voice messages as the chat view's rows show them, and
// the composer below. `view` opens the picture viewer over them;
// `uploading` shows the composer while attachments go up.
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    property bool view: false
    property bool uploading: false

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
    Composer {
        id: composer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        state: demoState
        channel: ({ id: demoIds.media, name: "media" })
        serverId: demoIds.space
        hint: "Message #media"
        Component.onCompleted: if (root.uploading) root._startUploads()
    }
    // A picture 60 % up (as the core reports it) and a file still waiting
    // for its first report.
    function _startUploads() {
        composer.model.uploading = true
        const picture = composer.uploads.begin("image")
        demoState.uploadProgress(picture, 1572864, 2621440)
        composer.uploads.begin("file")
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
