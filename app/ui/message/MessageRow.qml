// One message of a conversation: the author's avatar and header on the
// first row of a group, the reply quote, marks, the body and its cards,
// reactions and the thread chip, with the highlight of a mention or a mod.
// The toolbar of the message's actions shows while the pointer is over the
// row (on a phone, after a tap); a long press or a right click opens the
// action sheet. The row reads one row map of the view's ChatItems and
// keeps nothing of what it shows. Parts most rows lack (cards, sticker,
// link preview, the reply quote, the avatar of a group's first row, badges
// and tags, "Show more", attachments, reactions, the thread chip, the
// toolbar's buttons) are made only for the rows that show them.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: tile
    property var state
    property var chat
    property var row
    property bool threadMode: false
    property bool compact: false
    signal replyRequested(var item)
    signal editRequested(var item)
    signal forwardRequested(var item)
    signal threadRequested(string key)

    readonly property var r: row ? row : ({})
    readonly property string key: r.key !== undefined ? r.key : ""
    readonly property string itemKey: r.itemKey !== undefined ? r.itemKey : ""
    readonly property var serverId: chat ? chat.server : null
    readonly property bool head: r.head === true
    readonly property bool hasReply: r.replyTo !== undefined && r.replyTo !== null
    readonly property bool webhook: r.webhook === true
    readonly property bool canAct: r.canAct === true
    // A thread view offers no thread action.
    readonly property bool threadAction: r.threadAction === true && !threadMode
    // On a phone a tap shows the toolbar until the next tap.
    property bool toolbarOpen: false
    readonly property bool hovered: (!compact && (rowHover.hovered || toolHover.hovered)) || toolbarOpen
    readonly property bool showToolbar: hovered && r.toolbar === true
    readonly property string highlight: r.highlight !== undefined ? r.highlight : ""
    readonly property color highlightColor: highlight.length > 0 ? r.highlightColor : "transparent"
    readonly property int topPad: head || hasReply ? 14 : 2
    readonly property int bodyX: 20 + 44 + 12

    objectName: "messageRow_" + key
    implicitHeight: topPad + Math.max(leftColumn.height, body.implicitHeight) + 2
    height: implicitHeight

    MessageCommands {
        id: commands
        items: tile.chat ? tile.chat : null
        itemKey: tile.itemKey
    }

    // ------------------------------------------------------------ actions

    function _report(call, onSuccess) {
        if (!call)
            return
        call.failed.connect(function(error) {
            if (Ui.mounted(tile))
                Ui.toast(tile, Ui.friendlyError(error))
        })
        if (onSuccess)
            call.succeeded.connect(function(value) {
                if (Ui.mounted(tile))
                    onSuccess(value)
            })
    }
    function react(emoji) {
        tile.toolbarOpen = false
        _report(commands.react(emoji))
    }
    function pickReaction() {
        tile.toolbarOpen = false
        Screens.pickEmoji(tile, tile.state, tile.serverId, function(emoji) {
            if (emoji !== undefined && emoji !== null && Ui.mounted(tile))
                tile.react(String(emoji))
        })
    }
    function reply() {
        tile.toolbarOpen = false
        tile.replyRequested(commands.composerItem())
    }
    function edit() {
        tile.toolbarOpen = false
        tile.editRequested(commands.composerItem())
    }
    function openThread() {
        tile.toolbarOpen = false
        tile.threadRequested(tile.itemKey)
    }
    function forward() {
        tile.forwardRequested(commands.composerItem())
    }
    function togglePin() {
        _report(commands.togglePin(), function(notice) { Ui.toast(tile, notice) })
    }
    function copyText() {
        commands.copyText()
    }
    function confirmDelete() {
        tile.toolbarOpen = false
        Dialogs.confirm(tile, {
            title: "Delete message?",
            text: "It disappears for everyone.",
            action: "Delete",
            destructive: true
        }, function(yes) {
            if (yes !== true || !Ui.mounted(tile))
                return
            tile._report(commands.deleteItem())
        })
    }
    function openSheet() {
        tile.toolbarOpen = false
        Ui.openDialog(tile, sheetComponent, {host: tile, commands: commands})
    }
    function showProfile() {
        if (!tile.webhook && tile.state)
            Screens.showProfileCard(tile, tile.state, tile.r.from, tile.serverId)
    }

    Component {
        id: sheetComponent
        MessageSheet {}
    }

    // --------------------------------------------------- pointer handling

    HoverHandler {
        id: rowHover
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tile.openSheet()
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: tile.openSheet()
        onTapped: {
            if (tile.compact)
                tile.toolbarOpen = !tile.toolbarOpen
        }
    }

    // A screen reader reads the row as its author and time, then what it
    // says; its press opens the message's actions.
    Accessible.role: Accessible.ListItem
    Accessible.name: (webhook ? (r.hookName ? r.hookName : "") : authorName.text) + ", " + (r.time !== undefined ? r.time : "")
    Accessible.description: r.spoken !== undefined ? r.spoken : ""
    Accessible.onPressAction: tile.openSheet()

    // ------------------------------------------------ highlight and border

    Rectangle {
        objectName: "messageBackground"
        anchors.fill: parent
        color: tile.highlight.length > 0
               ? Qt.rgba(tile.highlightColor.r, tile.highlightColor.g, tile.highlightColor.b,
                         tile.highlight === "mention" ? 0.08 : 0.1)
               : (tile.hovered ? Theme.hover : "transparent")
    }
    Rectangle {
        objectName: "messageBorder"
        visible: tile.highlight.length > 0
        width: 3
        height: parent.height
        color: tile.highlightColor
    }

    // --------------------------------------------------------- left column

    Item {
        id: leftColumn
        x: 20
        y: tile.topPad
        width: 44
        height: tile.head ? (tile.hasReply ? 58 : 40) : (shortTime.visible ? shortTime.height + 3 : 0)

        Loader {
            active: tile.head && tile.webhook
            y: tile.hasReply ? 18 : 0
            sourceComponent: Rectangle {
                objectName: "webhookDisc"
                width: 40
                height: 40
                radius: 20
                color: Theme.raised
                Icon {
                    anchors.centerIn: parent
                    name: "sparkle"
                    size: 20
                    color: Theme.muted
                }
            }
        }
        Loader {
            active: tile.head && !tile.webhook
            y: tile.hasReply ? 18 : 0
            sourceComponent: UserAvatar {
                objectName: "messageAvatar"
                state: tile.state
                userId: tile.r.from
                serverId: tile.serverId
                size: 40
                tappable: true
                onTapped: tile.showProfile()
            }
        }
        Text {
            id: shortTime
            objectName: "messageShortTime"
            visible: !tile.head && tile.hovered && (tile.r.sentAtMs || 0) !== 0
            y: 3
            text: tile.r.shortTime !== undefined ? tile.r.shortTime : ""
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 10 * AppFrame.textScale
        }
    }

    // --------------------------------------------------------- body column

    Column {
        id: body
        x: tile.bodyX
        y: tile.topPad
        width: Math.max(0, tile.width - tile.bodyX - 20)
        spacing: 3

        // The quote of the message this one replies to.
        Item {
            id: replyLine
            objectName: "messageReply"
            visible: tile.hasReply
            width: body.width
            height: 20
            readonly property bool loaded: tile.r.replyLoaded === true
            Loader {
                anchors.fill: parent
                active: tile.hasReply
                sourceComponent: Item {
                    Icon {
                        id: replyIcon
                        anchors.verticalCenter: parent.verticalCenter
                        name: "reply"
                        size: 14
                        color: Theme.faint
                    }
                    UserAvatar {
                        id: replyAvatar
                        visible: replyLine.loaded
                        x: replyIcon.width + 4
                        anchors.verticalCenter: parent.verticalCenter
                        state: tile.state
                        userId: replyLine.loaded ? tile.r.replyFrom : undefined
                        serverId: tile.serverId
                        size: 16
                    }
                    UserName {
                        id: replyName
                        objectName: "messageReplyName"
                        visible: replyLine.loaded
                        x: replyAvatar.x + replyAvatar.width + 4
                        width: Math.min(implicitWidth, replyLine.width * 0.4)
                        anchors.verticalCenter: parent.verticalCenter
                        state: tile.state
                        userId: replyLine.loaded ? tile.r.replyFrom : undefined
                        serverId: tile.serverId
                        font.pixelSize: 13 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "messageReplyText"
                        x: replyLine.loaded ? replyName.x + replyName.width + 6 : replyIcon.width + 4
                        width: Math.max(0, replyLine.width - x)
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.r.replyText !== undefined ? tile.r.replyText : ""
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }

        // Author, badges, mod tags and time.
        Item {
            objectName: "messageHeader"
            visible: tile.head
            width: body.width
            height: header.height
            Row {
                id: header
                spacing: 6
                height: authorName.height
                // What follows the name on the line; the name gives way to it.
                readonly property real trailing: (webhookBadge.visible ? webhookBadge.width + 6 : 0)
                                                 + (botBadge.visible ? botBadge.width + 6 : 0)
                                                 + (tagRow.visible ? tagRow.width + 6 : 0)
                                                 + timeText.implicitWidth + 6
                readonly property real nameRoom: Math.max(40, body.width - trailing)
                UserName {
                    id: authorName
                    objectName: "messageAuthor"
                    visible: !tile.webhook
                    width: Math.min(implicitWidth, header.nameRoom)
                    anchors.bottom: parent.bottom
                    state: tile.state
                    userId: tile.r.from
                    serverId: tile.serverId
                    tappable: !tile.webhook
                    font.pixelSize: 15 * AppFrame.textScale
                    font.weight: Font.Bold
                    onTapped: tile.showProfile()
                }
                Text {
                    objectName: "messageHookName"
                    visible: tile.webhook
                    width: Math.min(implicitWidth, header.nameRoom)
                    anchors.bottom: parent.bottom
                    text: tile.r.hookName ? tile.r.hookName : ""
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 15 * AppFrame.textScale
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Loader {
                    id: webhookBadge
                    active: tile.webhook
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: TagBadge {
                        objectName: "webhookBadge"
                        text: "WEBHOOK"
                        icon: "lock"
                        HoverHandler { id: hookHover }
                        PlainToolTip {
                            shown: hookHover.hovered
                            text: "Posted by a webhook from outside Veyra. Webhook posts are not end-to-end encrypted."
                        }
                    }
                }
                Loader {
                    id: botBadge
                    active: tile.r.bot === true
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: TagBadge {
                        objectName: "botBadge"
                        text: "BOT"
                    }
                }
                Loader {
                    id: tagRow
                    active: tile.r.tags !== undefined && tile.r.tags !== null && tile.r.tags.length > 0
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: Row {
                        spacing: 6
                        Repeater {
                            model: tile.r.tags ? tile.r.tags : []
                            Rectangle {
                                objectName: "modTag_" + index
                                readonly property color base: tile.r.tagColor ? tile.r.tagColor : Theme.accent
                                anchors.verticalCenter: parent.verticalCenter
                                width: tagText.implicitWidth + 10
                                height: tagText.implicitHeight + 2
                                radius: 6
                                color: Qt.rgba(base.r, base.g, base.b, 0.25)
                                Text {
                                    id: tagText
                                    anchors.centerIn: parent
                                    text: modelData
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                    font.pixelSize: 11 * AppFrame.textScale
                                    font.weight: Font.Bold
                                }
                            }
                        }
                    }
                }
                Text {
                    id: timeText
                    objectName: "messageTime"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 2
                    leftPadding: 2
                    text: tile.r.time !== undefined ? tile.r.time : ""
                    textFormat: Text.PlainText
                    color: Theme.faint
                    font.pixelSize: 12 * AppFrame.textScale
                }
            }
        }

        // Pinned and forwarded marks.
        Row {
            objectName: "messageMarks"
            visible: tile.r.pinned === true || (tile.r.forwardedFrom !== undefined && tile.r.forwardedFrom !== null)
            spacing: 10
            Row {
                objectName: "pinnedMark"
                visible: tile.r.pinned === true
                spacing: 4
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "pin"
                    size: 13
                    color: Theme.accent
                }
                Text {
                    text: "Pinned"
                    textFormat: Text.PlainText
                    color: Theme.accent
                    font.pixelSize: 12 * AppFrame.textScale
                    font.weight: Font.DemiBold
                }
            }
            Row {
                visible: tile.r.forwardedFrom !== undefined && tile.r.forwardedFrom !== null
                spacing: 4
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "forward"
                    size: 13
                    color: Theme.faint
                }
                Text {
                    objectName: "forwardedMark"
                    text: "Forwarded from " + (tile.r.forwardedFrom ? tile.r.forwardedFrom : "")
                    textFormat: Text.PlainText
                    color: Theme.faint
                    font.pixelSize: 12 * AppFrame.textScale
                    font.italic: true
                }
            }
        }

        // A forum post's title.
        Text {
            objectName: "messageTitle"
            visible: tile.r.title !== undefined && tile.r.title !== null
            width: body.width
            text: tile.r.title ? tile.r.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
            font.pixelSize: 17 * AppFrame.textScale
            font.weight: Font.ExtraBold
        }

        // The content: a notice for what cannot be read, a card, or the text.
        Text {
            objectName: "messageLocked"
            visible: tile.r.content === "locked"
            width: body.width
            text: "🔒 This message can't be read on this device yet."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.faint
            font.pixelSize: 14 * AppFrame.textScale
            font.italic: true
        }
        Loader {
            active: tile.r.content === "game"
            visible: active
            sourceComponent: GameCard {
                state: tile.state
                game: tile.r.game
                serverId: tile.serverId
                onPlayed: function(cell) { tile._report(commands.play(cell)) }
            }
        }
        Loader {
            active: tile.r.content === "poll"
            visible: active
            width: Math.min(440, body.width)
            sourceComponent: PollCard {
                state: tile.state
                poll: tile.r.poll
                onToggled: function(option) { tile._report(commands.toggleOption(option)) }
            }
        }
        Loader {
            active: tile.r.content === "event"
            visible: active
            width: Math.min(440, body.width)
            sourceComponent: EventCard {
                state: tile.state
                event: tile.r.event
                serverId: tile.serverId
                onAnswered: function(answer) { tile._report(commands.answer(answer)) }
            }
        }
        // A long body shows a page at a time (ChatItems decides how much).
        MessageText {
            visible: tile.r.content === "text"
            width: body.width
            state: tile.state
            text: tile.r.content === "text" && tile.r.bodyText ? tile.r.bodyText : ""
            paragraphs: tile.r.content === "text" && tile.r.bodyFormat ? tile.r.bodyFormat : []
            mentions: tile.r.mentions
            serverId: tile.serverId
        }
        Loader {
            active: tile.r.content === "text" && tile.r.bodyMore === true
            visible: active
            sourceComponent: AbstractButton {
                id: showMore
                objectName: "messageShowMore"
                text: "Show more"
                padding: 0
                Accessible.name: text
                contentItem: Text {
                    text: showMore.text
                    textFormat: Text.PlainText
                    color: Theme.accent
                    font.pixelSize: 14 * AppFrame.textScale
                    font.weight: Font.DemiBold
                    font.underline: showMore.hovered
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
                onClicked: {
                    if (tile.chat)
                        tile.chat.showMore(tile.itemKey)
                }
            }
        }

        Loader {
            active: tile.r.attachments !== undefined && tile.r.attachments !== null && tile.r.attachments.length > 0
            visible: active
            width: body.width
            sourceComponent: Flow {
                objectName: "messageAttachments"
                width: parent.width
                spacing: 8
                Repeater {
                    model: tile.r.attachments ? tile.r.attachments : []
                    AttachmentView {
                        state: tile.state
                        attachment: modelData
                    }
                }
                // The attachments the row leaves out.
                Text {
                    objectName: "attachmentsMore"
                    visible: text.length > 0
                    text: tile.r.attachmentsMore ? tile.r.attachmentsMore : ""
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                    font.weight: Font.DemiBold
                }
            }
        }

        Loader {
            active: tile.r.sticker !== undefined && tile.r.sticker !== null
            visible: active
            sourceComponent: Item {
                objectName: "messageSticker"
                width: 160
                height: 160
                MediaImage {
                    anchors.fill: parent
                    state: tile.state
                    reference: tile.r.sticker ? tile.r.sticker.id : ""
                    fillMode: Image.PreserveAspectFit
                    placeholder: Component { Item {} }
                }
                HoverHandler { id: stickerHover }
                PlainToolTip {
                    shown: stickerHover.hovered
                    text: tile.r.sticker ? tile.r.sticker.name : ""
                }
            }
        }

        Loader {
            active: tile.r.link !== undefined && tile.r.link !== null
            visible: active
            width: Math.min(440, body.width)
            sourceComponent: LinkCardView {
                card: tile.r.link ? tile.r.link : ({})
            }
        }

        Text {
            objectName: "messageEdited"
            visible: tile.r.edited === true
            text: "(edited)"
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 11 * AppFrame.textScale
        }

        Loader {
            active: tile.r.reactions !== undefined && tile.r.reactions !== null && tile.r.reactions.length > 0
            visible: active
            width: body.width
            sourceComponent: Flow {
                objectName: "messageReactions"
                width: parent.width
                spacing: 6
                topPadding: 2
                Repeater {
                    model: tile.r.reactions ? tile.r.reactions : []
                    ReactionChip {
                        objectName: "reaction_" + modelData.label
                        state: tile.state
                        emoji: modelData.label
                        count: modelData.count
                        mine: modelData.mine === true
                        custom: modelData.custom ? modelData.custom : ""
                        media: modelData.media ? modelData.media : ""
                        serverId: tile.serverId
                        onTapped: tile.react(modelData.emoji)
                    }
                }
                // The reactions the row leaves out.
                Rectangle {
                    objectName: "reactionsMore"
                    visible: moreReactions.text.length > 0
                    width: moreReactions.implicitWidth + 14
                    height: 26
                    radius: 13
                    color: Theme.raised
                    Text {
                        id: moreReactions
                        anchors.centerIn: parent
                        text: tile.r.reactionsMore ? tile.r.reactionsMore : ""
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        Loader {
            active: tile.r.threadChip === true && tile.threadAction
            visible: active
            sourceComponent: Item {
                width: chip.width
                height: chip.height + 3
                ThreadChip {
                    id: chip
                    y: 3
                    state: tile.state
                    row: tile.r
                    serverId: tile.serverId
                    onTapped: tile.openThread()
                }
            }
        }
    }

    // ------------------------------------------------------------ toolbar

    Rectangle {
        id: toolbar
        objectName: "messageToolbar"
        visible: tile.showToolbar
        z: 2
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: -14
        width: tools.implicitWidth + 4
        height: 36
        radius: 8
        color: Theme.raised
        border.width: 1
        border.color: Theme.border
        // A soft shadow under the card.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.12)
        }
        HoverHandler {
            id: toolHover
        }
        // The buttons are made the first time the toolbar shows.
        Loader {
            id: tools
            anchors.centerIn: parent
            active: tile.showToolbar || item !== null
            sourceComponent: Row {
                Repeater {
                    model: tile.canAct ? commands.quickReactions.slice(0, 3) : []
                    MessageToolButton {
                        objectName: "toolReact_" + index
                        tip: "React " + modelData
                        content: modelData
                        onTapped: tile.react(modelData)
                    }
                }
                MessageToolButton {
                    objectName: "toolAddReaction"
                    visible: tile.canAct
                    tip: "Add reaction"
                    icon: "smile"
                    onTapped: tile.pickReaction()
                }
                MessageToolButton {
                    objectName: "toolReply"
                    visible: tile.canAct
                    tip: "Reply"
                    icon: "reply"
                    onTapped: tile.reply()
                }
                MessageToolButton {
                    objectName: "toolThread"
                    visible: tile.canAct && tile.threadAction
                    tip: "Reply in thread"
                    icon: "forum"
                    onTapped: tile.openThread()
                }
                MessageToolButton {
                    objectName: "toolEdit"
                    visible: tile.canAct && tile.r.toolbarEdit === true
                    tip: "Edit"
                    icon: "edit"
                    onTapped: tile.edit()
                }
                MessageToolButton {
                    objectName: "toolDelete"
                    visible: tile.r.canDelete === true
                    tip: "Delete"
                    icon: "trash"
                    iconColor: "#F2545B"
                    onTapped: tile.confirmDelete()
                }
                MessageToolButton {
                    objectName: "toolMore"
                    tip: "More (pin, forward, copy)"
                    icon: "dots"
                    onTapped: tile.openSheet()
                }
            }
        }
    }
}
