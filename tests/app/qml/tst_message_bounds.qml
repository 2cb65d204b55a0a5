import QtQuick
import QtTest
import App

// What a hostile member can put into one message, read through a real chat
// view on the development server: a body of a million characters without
// white space (and a reply quoting it), a message with 2,000 picture
// attachments and a message with 2,000 reactions. Each row lays out a bounded part (the first page of the
// body behind "Show more", the first chips and pictures with "+N" for the
// rest), so its height stays bounded and the view still renders and moves.
TestCase {
    id: testCase
    name: "MessageBounds"
    width: 700
    height: 520
    when: windowShown
    visible: true

    // A body page holds at most 2,000 characters, with a break opportunity
    // after every 256 characters of a run without white space; the row
    // lays out at most 20 reactions and 10 attachments.
    readonly property int pageChars: 2000 + Math.ceil(2000 / 256)
    readonly property int reactionsShown: 20
    readonly property int attachmentsShown: 10

    Component {
        id: viewComponent
        ChatView {}
    }
    Component {
        id: headerComponent
        ChatHeaderModel {}
    }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 60000)
        compare(failure, "")
    }
    // Sends the texts, `batch` at a time.
    function sendAll(state, channel, texts, batch) {
        for (let from = 0; from < texts.length; from += batch) {
            let left = Math.min(batch, texts.length - from)
            let failure = ""
            for (let i = from; i < from + Math.min(batch, texts.length - from); ++i) {
                const call = state.sendRawFrom(texts[i], channel, undefined)
                call.succeeded.connect(function() { --left })
                call.failed.connect(function(error) { failure = error; --left })
            }
            tryVerify(function() { return left === 0 }, 60000)
            compare(failure, "")
        }
    }
    function selectedChannel(state, id) {
        const header = createTemporaryObject(headerComponent, testCase, { state: state })
        tryVerify(function() { return header.channel !== undefined && header.channel.id === id }, 20000)
        return header.channel
    }
    function envelope(fields) {
        return "\u0001ovc" + JSON.stringify(fields)
    }
    // The row map of the item with the key.
    function rowOf(view, itemKey) {
        const rows = view.chat.rows
        for (let i = rows.count - 1; i >= 0; --i) {
            const r = rows.get(i)
            if (r.kind === "item" && r.itemKey === itemKey)
                return r
        }
        return null
    }
    function childrenNamed(parent, prefix) {
        let n = 0
        for (let i = 0; i < parent.children.length; ++i) {
            if (parent.children[i].objectName.startsWith(prefix) && parent.children[i].visible)
                ++n
        }
        return n
    }

    function test_hostileMessagesKeepEveryRowBounded() {
        const owner = testBackend.signIn("mb_owner")
        const member = testBackend.signIn("mb_member")
        verify(owner !== null && member !== null)
        waitFor(owner.createServerFrom("Bounds Space"))
        const channel = owner.channelId
        waitFor(member.joinServerFrom(testBackend.invite("mb_owner", owner.serverId)))
        waitFor(member.selectChannelFrom(channel))

        // The member sends a million characters without white space, 2,000
        // large pictures in one message and 2,000 reactions to another.
        // The messages go one after the other (the reactions only count
        // after their target), the reactions then in batches.
        const big = "x".repeat(1024 * 1024)
        let pictures = []
        for (let i = 0; i < 2000; ++i)
            pictures.push({ k: "image", n: "p" + i + ".png", mt: "image/png", s: 9000000,
                            id: "f" + i, key: "k" + i, w: 4096, h: 4096 })
        const messages = [envelope({ t: "m", k: "mb-big", b: big }),
                          envelope({ t: "m", k: "mb-pictures", b: "", a: pictures }),
                          envelope({ t: "m", k: "mb-reply", b: "a reply", r: "mb-big" }),
                          envelope({ t: "m", k: "mb-reacted", b: "react to me" })]
        for (let i = 0; i < messages.length; ++i)
            waitFor(member.sendRawFrom(messages[i], channel, undefined))
        let reactions = []
        for (let i = 0; i < 2000; ++i)
            reactions.push(envelope({ t: "x", to: "mb-reacted", e: "r" + i, on: true }))
        sendAll(member, channel, reactions, 200)
        // The owner's open channel has them all before its view opens.
        const total = messages.length + reactions.length
        tryVerify(function() { return owner.messageModel.rowCount() >= total }, 120000)

        const view = createTemporaryObject(viewComponent, testCase, {
            state: owner, channel: selectedChannel(owner, channel), width: 700, height: 520 })
        tryVerify(function() { return rowOf(view, "mb-reacted") !== null }, 60000)
        compare(rowOf(view, "mb-reacted").reactionsMore, "+" + (2000 - reactionsShown))
        waitForRendering(view)
        const list = findChild(view, "messageList")

        // The reactions: the first chips and the rest summed up.
        const reacted = rowOf(view, "mb-reacted")
        compare(reacted.reactions.length, reactionsShown)
        let reactedRow = null
        tryVerify(function() { reactedRow = findChild(view, "messageRow_" + reacted.key); return reactedRow !== null })
        const chips = findChild(reactedRow, "messageReactions")
        compare(childrenNamed(chips, "reaction_"), reactionsShown)
        verify(findChild(reactedRow, "reactionsMore").visible)
        verify(reactedRow.height < 400, "the reactions row is " + reactedRow.height + " high")

        // The pictures: the first views and the rest summed up.
        const pictured = rowOf(view, "mb-pictures")
        compare(pictured.attachments.length, attachmentsShown)
        compare(pictured.attachmentsMore, "+" + (2000 - attachmentsShown))

        // A reply quotes one clipped line of it.
        verify(rowOf(view, "mb-reply").replyText.length <= 257)

        // The long body: its first page only, behind "Show more".
        const longBody = rowOf(view, "mb-big")
        verify(longBody.bodyMore)
        verify(longBody.bodyText.length <= pageChars, "lays out " + longBody.bodyText.length)
        // Moved to the row's end, where "Show more" stands.
        view.followEnd = false
        list.positionViewAtIndex(view.chat.indexOfKey(longBody.key), ListView.End)
        let longRow = null
        tryVerify(function() { longRow = findChild(view, "messageRow_" + longBody.key); return longRow !== null })
        waitForRendering(view)
        const text = findChild(longRow, "messageText")
        verify(text.text.length <= pageChars)
        verify(text.lineCount > 1, "the unbroken run wraps")
        const firstHeight = longRow.height
        verify(firstHeight < 2000, "the row is " + firstHeight + " high")

        // "Show more" lays out one more page, and still a bounded one.
        const more = findChild(longRow, "messageShowMore")
        verify(more.visible)
        compare(more.Accessible.name, "Show more")
        mouseClick(more)
        tryVerify(function() { return rowOf(view, "mb-big").bodyText.length > pageChars })
        waitForRendering(view)
        verify(text.text.length <= 2 * pageChars)
        verify(longRow.height > firstHeight && longRow.height < 4000, "the row is " + longRow.height + " high")
        list.positionViewAtIndex(view.chat.indexOfKey(longBody.key), ListView.End)
        waitForRendering(view)
        verify(more.visible)

        // The view still moves and renders: a new message goes in at the end.
        list.positionViewAtEnd()
        waitFor(owner.sendRawFrom("after the flood", channel, undefined))
        tryVerify(function() {
            const rows = view.chat.rows
            return rows.get(rows.count - 1).body === "after the flood"
        }, 20000)
        waitForRendering(view)
    }
}
