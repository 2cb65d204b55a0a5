// A busy channel of message rows for review (tools/screenshot.sh --demo):
// grouping, a reply, reactions, a pinned and edited message with a thread,
// a bot, a webhook post with a mod tag, a mention, cards, an attachment, an
// unreadable message and one row with its toolbar open. The rows are the
// maps the chat view's items make, written out with the demo's people.
import QtQuick
import App

Rectangle {
    id: root
    color: Theme.chat
    readonly property bool compact: width < 700
    readonly property var me: demoState.myId
    readonly property var jonas: demoIds.peer
    readonly property var ava: demoIds.ava
    readonly property var kai: demoIds.kai
    readonly property real now: Date.now()

    ChatItems {
        id: chatItems
        state: demoState
        channel: demoIds.general
    }

    function item(key, from, minutesAgo, fields) {
        const at = now - minutesAgo * 60000
        const time = Ui.timeLabel(at)
        const row = {
            key: key, kind: "item", itemKey: key, id: 1, from: from, sentAtMs: at, time: time,
            shortTime: time.split(" ").pop(), head: true, body: "", content: "text", mentions: [],
            edited: false, system: false, keyed: true, title: null, forwardedFrom: null,
            webhook: false, hookName: null, bot: false, mentionsMe: false, highlight: "",
            highlightColor: "", tags: [], tagColor: "", replyTo: null, pinned: false,
            attachments: [], link: null, sticker: null, reactions: [], canAct: true,
            canDelete: true, toolbar: true, toolbarEdit: from === me, threadAction: true,
            threadChip: false
        }
        for (const k in fields)
            row[k] = fields[k]
        row.bodyText = row.body
        row.bodyMore = false
        return row
    }

    readonly property var rows: [
        { key: "day", kind: "day", label: "Today" },
        item("a", jonas, 52, { body: "Morning! The new brand board is in the shared folder.",
                               reactions: [{ emoji: "👍", label: "👍", count: 2, mine: true, custom: "" },
                                           { emoji: "🔥", label: "🔥", count: 1, mine: false, custom: "" }] }),
        item("b", jonas, 51, { head: false, body: "Teal for the primary colour, sand for the accents." }),
        item("c", me, 44, { body: "Looks great. Can we try a darker teal on the dark palette?",
                            replyTo: "b", replyLoaded: true, replyFrom: jonas,
                            replyText: "Teal for the primary colour, sand for the accents.",
                            pinned: true, edited: true, threadChip: true, replyCount: 3,
                            repliesLabel: "3 replies", threadAuthors: [jonas, ava],
                            lastReplyTime: Ui.timeLabel(now - 20 * 60000) }),
        item("d", kai, 30, { bot: true, body: "Build 482 passed. The preview is up for review.",
                             canDelete: false, toolbarEdit: false }),
        item("e", 0, 25, { webhook: true, hookName: "Release Notes", tags: ["release"],
                           highlight: "mod", highlightColor: "#ff5865f2", tagColor: "#ff5865f2",
                           body: "Version 2.3 is out: faster sync and a new emoji set.",
                           canAct: true, canDelete: false, toolbarEdit: false }),
        item("f", ava, 12, { body: "@mira could you look at the icon grid before lunch?",
                             mentions: [me], mentionsMe: true, highlight: "mention",
                             highlightColor: "#fff0b232", canDelete: false, toolbarEdit: false,
                             reactions: [{ emoji: ":party:", label: ":party:", count: 1, mine: false, custom: "party" },
                                         { emoji: "❤️", label: "❤️", count: 3, mine: true, custom: "" }] }),
        item("g", ava, 11, { head: false, content: "poll", poll: { question: "Lunch on Friday: tacos or ramen?" },
                             canDelete: false, toolbarEdit: false }),
        item("h", jonas, 6, { body: "Sharing the moodboard from last week", forwardedFrom: "ava",
                              attachments: [{ k: "image", n: "moodboard.png" }],
                              canDelete: false, toolbarEdit: false }),
        item("i", jonas, 5, { head: false, content: "locked", canDelete: false, toolbarEdit: false }),
        item("j", me, 1, { body: "On it after the call." })
    ]

    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: 24
        model: root.rows
        interactive: false
        delegate: Item {
            width: list.width
            height: modelData.kind === "item" ? message.height : 36
            Text {
                visible: modelData.kind === "day"
                anchors.centerIn: parent
                text: modelData.label || ""
                color: Theme.faint
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            MessageRow {
                id: message
                visible: modelData.kind === "item"
                width: parent.width
                state: demoState
                chat: chatItems
                row: modelData.kind === "item" ? modelData : null
                compact: root.compact
                toolbarOpen: modelData.key === "c"
            }
        }
    }
}
