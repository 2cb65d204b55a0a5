// One conversation: a server channel, a direct conversation, or one thread
// inside either. The rows come from ChatItems (kept in place, oldest
// first); the list opens at the newest message, follows new ones only
// while the reader is at the end, and loads the older page when the reader
// comes near the top without moving what they were reading. Under the list:
// who types, the slow-mode line, and the composer or the reason the user
// cannot post. A forum channel shows its posts instead.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: view
    property var state
    // The channel record, or undefined in a direct conversation.
    property var channel
    // The peer's user id in a direct conversation, else undefined.
    property var peer
    // The key of the thread's root in a thread view, else "".
    property string threadRoot: ""
    property bool compact: width < 600
    readonly property var channelId: channel ? channel.id : undefined
    readonly property bool threadMode: threadRoot.length > 0
    readonly property alias chat: chatItems
    objectName: "chatView"
    color: Theme.chat

    ChatItems {
        id: chatItems
        state: view.state ? view.state : null
        channel: view.channelId
        peer: view.peer
        threadRoot: view.threadRoot
    }
    PostingState {
        id: posting
        state: view.state ? view.state : null
        channel: view.channelId
        peer: view.peer
        threadMode: view.threadMode
    }
    TypingLine {
        id: typing
        state: view.state ? view.state : null
        channel: view.channelId
        peer: view.peer
        server: chatItems.server
    }

    // A conversation just opened (or shown again) takes the keyboard focus
    // into its composer unless the user is typing in another field (a
    // search, say): the control that opened it is usually gone with the
    // page it sat on, and its focus with it, so the user can type at once.
    function takeFreeFocus() {
        const window = view.Window.window
        if (!composer.item || !window || !window.active || !view.visible)
            return
        const focused = window.activeFocusItem
        if (focused !== null && focused.visible && ("cursorPosition" in focused))
            return
        composer.item.focusField()
    }
    onPeerChanged: Qt.callLater(view.takeFreeFocus)
    onChannelIdChanged: Qt.callLater(view.takeFreeFocus)
    onVisibleChanged: {
        if (visible)
            Qt.callLater(view.takeFreeFocus)
    }

    // The thread open over this view ("" while none is).
    property string openThreadKey: ""
    // `key` is a root's item key or the key of its row.
    function openThread(key) {
        if (view.threadMode || key.length === 0)
            return
        const index = chatItems.indexOfKey(key)
        view.openThreadKey = index >= 0 && chatItems.rows.get(index).itemKey ? chatItems.rows.get(index).itemKey : key
    }

    // ------------------------------------------------------------ the list

    // The reader is at the newest message: new rows scroll into view. Only
    // the reader's own moves (drag, flick, wheel, the scroll bar) change it;
    // the list moves itself while rows made for the view settle heights
    // other than its estimate, and a view that follows the end is put back
    // there.
    property bool followEnd: true
    readonly property bool readerMoving: list.moving || scrollBar.pressed
    // While an older page loads: the row the reader looks at and how far
    // below the view's top it stands.
    property string anchorKey: ""
    property real anchorOffset: 0
    property bool adjusting: false
    // The list has been brought to the newest message once: only then does
    // the top mean the reader went there.
    property bool settled: false
    // The list has its height (see firstLayout).
    property bool opened: false

    // Where the list's content ends, measured on the newest row while it is
    // made (the list's own content height is an estimate for rows far
    // above). The space under the newest row is the list's footer, so this
    // end and the one the list scrolls to are the same.
    function endY() {
        const last = list.count > 0 ? list.itemAtIndex(list.count - 1) : null
        if (last)
            return last.y + last.height + list.endGap - list.height
        return list.originY + list.contentHeight - list.height
    }
    function atEnd() {
        return list.contentY >= endY() - 4
    }
    // Never from inside the list's own layout: rows made while it lays out
    // change the content's height, and a new layout started from there
    // works on the half-done one's positions and may land anywhere (the
    // list then makes rows across the whole history). Such a call goes to
    // the next pass instead. Before the list opens, its first layout goes
    // there (see firstLayout).
    function scrollToEnd() {
        if (!opened)
            return
        if (adjusting) {
            followLater.restart()
            return
        }
        adjusting = true
        list.forceLayout()
        list.positionViewAtEnd()
        adjusting = false
        followEnd = true
        if (list.count > 0)
            settled = true
    }
    // After the list moved itself: a view that follows goes back to the end
    // (called later, when the view may be gone).
    function keepEnd() {
        if (Ui.mounted(view) && followEnd && !readerMoving && anchorKey.length === 0 && !atEnd())
            scrollToEnd()
    }
    function readerMoved() {
        if (adjusting)
            return
        followEnd = atEnd()
        maybeLoadOlder()
    }
    function keepAnchor() {
        if (anchorKey.length === 0)
            return
        list.forceLayout()
        const index = chatItems.indexOfKey(anchorKey)
        if (index < 0)
            return
        adjusting = true
        let entry = list.itemAtIndex(index)
        if (!entry) {
            list.positionViewAtIndex(index, ListView.Beginning)
            entry = list.itemAtIndex(index)
        }
        if (entry)
            list.contentY = entry.y - anchorOffset
        adjusting = false
    }
    function maybeLoadOlder() {
        if (!settled || view.channelId === undefined || chatItems.peer !== undefined
                || chatItems.loadingOlder || list.count === 0)
            return
        if (list.contentY - (list.originY - list.topMargin) > 200)
            return
        const index = chatItems.readingAnchor(list.indexAt(list.width / 2, list.contentY + 1))
        if (index < 0)
            return
        const entry = list.itemAtIndex(index)
        anchorKey = chatItems.rows.get(index).key || ""
        anchorOffset = entry ? entry.y - list.contentY : 0
        chatItems.loadOlder()
    }

    Connections {
        target: chatItems
        function onLoadingOlderChanged() {
            if (!chatItems.loadingOlder) {
                view.keepAnchor()
                view.anchorKey = ""
            }
        }
    }
    Connections {
        target: chatItems.rows
        function onRowsInserted(parent, first, last) {
            if (view.anchorKey.length > 0) {
                view.keepAnchor()
            } else if (view.followEnd && first === 0 && last + 1 === chatItems.rows.count) {
                // The first rows of a list that was empty: opened again at
                // the newest row, as when the view is made.
                view.opened = false
                firstLayout.restart()
            } else if (view.followEnd) {
                followLater.restart()
            }
        }
    }

    ListView {
        id: list
        objectName: "messageList"
        visible: !chatItems.forum
        anchors.left: parent.left
        anchors.right: parent.right
        // No height and no rows made ahead until the first layout has gone
        // to the newest row.
        height: view.opened ? bottomArea.y : 0
        cacheBuffer: view.opened ? 320 : 0
        clip: true
        topMargin: 12
        readonly property real endGap: 12
        model: chatItems.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            policy: ScrollBar.AsNeeded
            onPressedChanged: if (!pressed) view.readerMoved()
        }

        footer: Item {
            width: list.width
            height: list.endGap
        }
        header: ChatIntro {
            width: list.width
            state: view.state
            chat: chatItems
            peer: chatItems.peer
            serverId: chatItems.server
        }

        delegate: Item {
            id: entry
            required property var row
            required property int index
            width: ListView.view.width
            height: loader.item ? loader.item.height : 0

            Loader {
                id: loader
                width: parent.width
                sourceComponent: entry.row.kind === "day" ? dayRow : messageRow
            }
            Component {
                id: dayRow
                DaySeparator {
                    objectName: "daySeparator_" + entry.row.key
                    width: loader.width
                    label: entry.row.label
                }
            }
            Component {
                id: messageRow
                MessageRow {
                    width: loader.width
                    state: view.state
                    chat: chatItems
                    row: entry.row
                    threadMode: view.threadMode
                    compact: view.compact
                    onReplyRequested: function(item) { if (composer.item) composer.item.startReply(item) }
                    onEditRequested: function(item) { if (composer.item) composer.item.startEdit(item) }
                    onForwardRequested: function(item) { Screens.showForward(view, view.state, item) }
                    onThreadRequested: function(key) { view.openThread(key) }
                }
            }
        }

        onContentYChanged: {
            if (view.adjusting)
                return
            if (view.readerMoving) {
                view.followEnd = view.atEnd()
                view.maybeLoadOlder()
            } else if (view.followEnd) {
                // The list moved itself while rows settled: the reader did
                // not go anywhere (least of all to the top).
                keepEndLater.restart()
            } else {
                view.maybeLoadOlder()
            }
        }
        onMovementEnded: view.readerMoved()
        // The list starts at the bottom: a short conversation sits on the
        // composer with the space above it. Set here rather than bound (the
        // margin moves the rows, which moves the content's height).
        function fillAbove() {
            // The content's height holds the footer's gap under the rows.
            const margin = Math.max(12, height - contentHeight)
            if (Math.abs(margin - topMargin) > 0.5) {
                // The rows move with the margin; that is no scroll of the reader.
                const was = view.adjusting
                view.adjusting = true
                topMargin = margin
                view.adjusting = was
            }
        }
        // Rows settle their heights after they are made, often while the
        // list lays out: the end stays in view for a reader who is there,
        // in one pass once the list is done (a dragging reader stays put).
        onContentHeightChanged: {
            fillAbove()
            if (view.followEnd && !view.readerMoving && view.anchorKey.length === 0)
                followLater.restart()
        }
        onHeightChanged: {
            fillAbove()
            if (view.followEnd)
                followLater.restart()
        }
        Component.onCompleted: firstLayout.start()
    }
    // Back to the end once the list has moved itself (a timer of the view's
    // own, so that it goes away with the view; several moves make one pass).
    Timer {
        id: keepEndLater
        interval: 0
        onTriggered: view.keepEnd()
    }
    // New rows at the end are scrolled to once the messages that came
    // together are in (one layout for all of them, not one per row).
    Timer {
        id: followLater
        interval: 0
        onTriggered: {
            if (view.followEnd && view.anchorKey.length === 0)
                view.scrollToEnd()
        }
    }
    // Once the view is made, or rows come into an empty list, the list goes
    // to the newest row (a timer of the view's own: it goes away with the
    // view). Laid out at no height first, it makes only the newest row
    // there, then opens to its height at the end, making the rows above it:
    // none of the oldest rows it would make at its top.
    Timer {
        id: firstLayout
        interval: 0
        onTriggered: {
            view.adjusting = true
            list.positionViewAtEnd()
            view.adjusting = false
            view.opened = true
            view.scrollToEnd()
        }
    }

    // ------------------------------------------------------ the bottom area

    Item {
        id: bottomArea
        visible: !chatItems.forum
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: chatItems.forum ? 0 : typingLine.height + slowLine.height + foot.height

        ChatTyping {
            id: typingLine
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            model: typing
            state: view.state
            serverId: chatItems.server
        }
        Item {
            id: slowLine
            objectName: "slowModeLine"
            anchors.top: typingLine.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            visible: posting.slowModeText.length > 0
            height: visible ? 22 : 0
            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "timer"
                    size: 14
                    color: Theme.faint
                }
                Text {
                    objectName: "slowModeText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: posting.slowModeText
                    textFormat: Text.PlainText
                    color: Theme.faint
                    font.pixelSize: 12 * AppFrame.textScale
                }
            }
        }
        Item {
            id: foot
            anchors.top: slowLine.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: posting.canPost ? (composer.item ? composer.item.implicitHeight : 0) : notice.height + 24

            Loader {
                id: composer
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                active: posting.canPost && !chatItems.forum
                onLoaded: Qt.callLater(view.takeFreeFocus)
                sourceComponent: Composer {
                    state: view.state
                    channel: view.channel
                    peer: view.peer
                    serverId: chatItems.server
                    threadRoot: view.threadRoot
                    canPost: posting.canPost
                    hint: posting.hint
                }
            }

            Rectangle {
                id: notice
                objectName: "postingNotice"
                visible: !posting.canPost
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                anchors.leftMargin: view.compact ? 10 : 16
                anchors.rightMargin: view.compact ? 10 : 16
                height: Math.max(44, noticeText.implicitHeight + 24)
                radius: 10
                color: Theme.raised
                border.color: Theme.border
                Icon {
                    id: noticeIcon
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: posting.noticeKind === "timeout" ? "timer"
                        : posting.noticeKind === "announcement" ? "megaphone" : "lock"
                    size: 18
                    color: Theme.muted
                }
                Text {
                    id: noticeText
                    objectName: "postingNoticeText"
                    anchors.left: noticeIcon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: posting.notice
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // ------------------------------------------------------------- the forum

    Loader {
        anchors.fill: parent
        active: chatItems.forum
        sourceComponent: ForumView {
            state: view.state
            chat: chatItems
            onOpenRequested: function(key) { view.openThread(key) }
        }
    }

    // ------------------------------------------------------- the thread page

    Loader {
        id: threadPage
        objectName: "threadPage"
        anchors.fill: parent
        z: 10
        active: view.openThreadKey.length > 0
        // The page holds a chat view of its own: it is made by its file, so
        // the view's type does not contain itself.
        source: active ? Qt.resolvedUrl("ThreadPage.qml") : ""
        onLoaded: {
            item.state = Qt.binding(function() { return view.state })
            item.channel = Qt.binding(function() { return view.channel })
            item.peer = Qt.binding(function() { return view.peer })
            item.threadRoot = view.openThreadKey
            item.closeRequested.connect(function() { view.openThreadKey = "" })
        }
    }
}
