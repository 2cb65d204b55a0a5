import QtQuick
import QtTest
import App

// The chat view on real states against the development server: one user
// reads through the view while the other acts through its own state.
TestCase {
    id: testCase
    name: "ChatViewList"
    width: 700
    height: 520
    when: windowShown
    visible: true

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
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }
    // The selected channel's record, as the chat pane hands it over.
    function selectedChannel(state, id) {
        const header = createTemporaryObject(headerComponent, testCase, { state: state })
        tryVerify(function() { return header.channel !== undefined && header.channel.id === id }, 20000)
        return header.channel
    }
    // The key of the last row whose body is `body`, or "".
    function keyOf(view, body) {
        const rows = view.chat.rows
        for (let i = rows.count - 1; i >= 0; --i) {
            if (rows.get(i).body === body)
                return rows.get(i).key
        }
        return ""
    }
    // A space of `owner` with `count` messages in its first channel, joined
    // by `reader` afterwards (whose first load holds the newest page only).
    function seededSpace(ownerHandle, readerHandle, name, count) {
        const owner = testBackend.signIn(ownerHandle)
        const reader = testBackend.signIn(readerHandle)
        waitFor(owner.createServerFrom(name))
        const space = owner.serverId
        const channel = owner.channelId
        for (let i = 0; i < count; ++i)
            waitFor(owner.sendRawFrom("line " + i, channel, undefined))
        waitFor(reader.joinServerFrom(testBackend.invite(ownerHandle, space)))
        waitFor(reader.selectServerFrom(space, channel))
        return { owner: owner, reader: reader, space: space, channel: channel }
    }

    function test_followsTheEndAndLoadsOlderInPlace() {
        const place = seededSpace("cv_owner", "cv_reader", "CV Long", 60)
        const owner = place.owner
        const reader = place.reader
        const view = createTemporaryObject(viewComponent, testCase, {
            state: reader, channel: selectedChannel(reader, place.channel), width: 700, height: 520 })
        const list = findChild(view, "messageList")
        tryVerify(function() { return keyOf(view, "line 59") !== "" }, 20000)
        verify(keyOf(view, "line 9") === "")  // older than the first page
        waitForRendering(view)
        // It opens at the newest message.
        tryVerify(function() { return view.atEnd() })

        // A message of the other user shows as a row and, the reader being
        // at the end, scrolls into view.
        waitFor(owner.sendRawFrom("fresh news", place.channel, undefined))
        tryVerify(function() { return keyOf(view, "fresh news") !== "" }, 20000)
        const fresh = findChild(view, "messageRow_" + keyOf(view, "fresh news"))
        verify(fresh !== null)
        tryVerify(function() { return view.atEnd() })
        waitForRendering(view)
        const freshTop = fresh.mapToItem(list, 0, 0).y
        verify(freshTop >= 0 && freshTop + fresh.height <= list.height + 1, "the new row is in view")

        // Scrolled back a little with the wheel, the next message does not
        // move the view.
        mouseWheel(list, list.width / 2, list.height / 2, 0, 240)
        tryVerify(function() { return !view.followEnd })
        tryVerify(function() { return !list.moving })
        verify(!view.followEnd)
        const readingAt = list.contentY
        waitFor(owner.sendRawFrom("while reading", place.channel, undefined))
        tryVerify(function() { return keyOf(view, "while reading") !== "" }, 20000)
        waitForRendering(view)
        compare(list.contentY, readingAt)
        verify(!view.atEnd())

        // At the top the older page loads above; the row the reader looked
        // at stays where it was.
        const before = view.chat.rows.count
        list.contentY = list.originY - list.topMargin
        verify(view.anchorKey.length > 0)
        const anchor = view.anchorKey
        const offset = view.anchorOffset
        tryVerify(function() { return !view.chat.loadingOlder && view.chat.rows.count > before }, 20000)
        tryVerify(function() { return keyOf(view, "line 9") !== "" })
        waitForRendering(view)
        const index = view.chat.indexOfKey(anchor)
        verify(index > 0)
        const entry = list.itemAtIndex(index)
        verify(entry !== null)
        verify(Math.abs(entry.y - list.contentY - offset) < 1.5,
               "kept at " + offset + ", now at " + (entry.y - list.contentY))
        compare(view.chat.rows.get(index).body, "line 10")

        // Back at the end with the wheel, the view follows new rows again.
        tryVerify(function() {
            if (!list.moving)
                mouseWheel(list, list.width / 2, list.height / 2, 0, -1200)
            return view.followEnd
        }, 20000)
        waitFor(owner.sendRawFrom("back again", place.channel, undefined))
        tryVerify(function() { return keyOf(view, "back again") !== "" }, 20000)
        tryVerify(function() { return view.atEnd() })
    }

    // Rows whose heights differ from the list's estimate settle only after
    // they are made; the newest one still ends wholly in view when the
    // reader opens another channel in the same view, wide and at phone width.
    function test_opensWithTheNewestRowWhollyInView_data() {
        return [ { tag: "wide", width: 700, height: 520 }, { tag: "phone", width: 420, height: 760 } ]
    }
    function test_opensWithTheNewestRowWhollyInView(data) {
        const handle = "cv_tall_" + data.tag
        const place = seededSpace(handle + "_owner", handle + "_reader", "CV Tall " + data.tag, 1)
        const owner = place.owner
        const reader = place.reader
        waitFor(owner.createChannelFrom("tall", {}))
        const tall = owner.channelId
        for (let i = 0; i < 12; ++i) {
            let body = "tall " + i
            for (let l = 0; l < (i % 4); ++l)
                body += "\nline " + l + " of a message that runs long enough to wrap at a narrow width, and then some more words"
            waitFor(owner.sendRawFrom(body, tall, undefined))
        }
        waitFor(owner.sendRawFrom("the last word", tall, undefined))

        const view = createTemporaryObject(viewComponent, testCase, {
            state: reader, channel: selectedChannel(reader, place.channel),
            width: data.width, height: data.height })
        const list = findChild(view, "messageList")
        tryVerify(function() { return keyOf(view, "line 0") !== "" }, 20000)
        waitForRendering(view)
        waitFor(reader.selectServerFrom(place.space, tall))
        view.channel = selectedChannel(reader, tall)
        tryVerify(function() { return keyOf(view, "the last word") !== "" }, 20000)
        const lastKey = keyOf(view, "the last word")
        // Let every delegate made on the way settle.
        for (let i = 0; i < 5; ++i)
            waitForRendering(view)
        tryVerify(function() {
            const row = findChild(view, "messageRow_" + lastKey)
            if (!row)
                return false
            const top = row.mapToItem(list, 0, 0).y
            return top >= 0 && top + row.height <= list.height + 1
        }, 5000, "the newest row ends wholly in view")
        verify(view.followEnd)
        verify(view.atEnd())
    }

    // Rows coming into an empty view are made around the newest one only:
    // not the oldest rows at the list's top, nor rows across the history
    // on the way to the end.
    function test_opensWithoutMakingTheOldestRows() {
        const place = seededSpace("cv_open_owner", "cv_open_reader", "CV Open", 60)
        const reader = place.reader
        const channel = selectedChannel(reader, place.channel)
        const view = createTemporaryObject(viewComponent, testCase, {
            state: reader, width: 700, height: 520 })
        const list = findChild(view, "messageList")
        let oldestMade = false
        const content = list.contentItem
        const watch = function() {
            const items = content.children
            for (let i = 0; i < items.length; ++i) {
                // The list lays out its first row before it has a height.
                if (items[i].index > 0 && items[i].index <= 5)
                    oldestMade = true
            }
        }
        content.childrenChanged.connect(watch)
        view.channel = channel
        tryVerify(function() { return keyOf(view, "line 59") !== "" }, 20000)
        tryVerify(function() { return view.settled && view.atEnd() })
        waitForRendering(view)
        const newest = findChild(view, "messageRow_" + keyOf(view, "line 59"))
        verify(newest !== null)
        const top = newest.mapToItem(list, 0, 0).y
        verify(top >= 0 && top + newest.height <= list.height + 1, "the newest row is in view")
        verify(view.chat.rows.count > 40)
        content.childrenChanged.disconnect(watch)
        verify(!oldestMade, "the oldest rows were made")
    }

    function test_typingLineAndPostingRules() {
        const place = seededSpace("cv_typer", "cv_watcher", "CV Rules", 1)
        const owner = place.owner
        const reader = place.reader
        const view = createTemporaryObject(viewComponent, testCase, {
            state: reader, channel: selectedChannel(reader, place.channel), width: 700, height: 520 })
        const typingLine = findChild(view, "typingLine")
        verify(!typingLine.shown)
        compare(typingLine.height, 0)
        owner.sendTyping(place.channel, undefined)
        tryVerify(function() { return typingLine.shown }, 20000)
        tryCompare(findChild(view, "typingText"), "text", " is typing\u2026")
        verify(findChild(view, "typingName").visible)
        // Anyone may post in the first channel: the composer, no notice.
        verify(findChild(view, "composerField") !== null)
        verify(!findChild(view, "postingNotice").visible)

        // In an announcement channel the reader gets the notice instead.
        waitFor(owner.createChannelFrom("news", { announcement: true }))
        const news = owner.channelId
        waitFor(reader.selectServerFrom(place.space, news))
        const readerNews = createTemporaryObject(viewComponent, testCase, {
            state: reader, channel: selectedChannel(reader, news), width: 700, height: 520 })
        tryVerify(function() { return findChild(readerNews, "postingNotice").visible })
        compare(findChild(readerNews, "postingNoticeText").text,
                "Only some roles post in #news. You can still react.")
        verify(findChild(readerNews, "composerField") === null)
        // Its owner posts there.
        const ownerNews = createTemporaryObject(viewComponent, testCase, {
            state: owner, channel: selectedChannel(owner, news), width: 700, height: 520 })
        tryVerify(function() { return findChild(ownerNews, "composerField") !== null })
        verify(!findChild(ownerNews, "postingNotice").visible)
    }
}
