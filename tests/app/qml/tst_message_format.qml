import QtQuick
import QtTest
import App

// Formatted message text on the real row of a real session: a spoiler
// stays hidden until clicked, a code block's copy button puts the code on
// the clipboard, and a plain body stays one plain text.
TestCase {
    id: testCase
    name: "MessageFormat"
    when: windowShown
    visible: true
    width: 900
    height: 700

    Component {
        id: listComponent
        ListView {
            id: list
            property var state
            property var channel
            readonly property alias items: chatItems
            width: 900
            height: 600
            ChatItems {
                id: chatItems
                state: list.state
                channel: list.channel
            }
            model: chatItems.rows
            delegate: Item {
                required property var row
                width: list.width
                height: row.kind === "item" ? message.height : 24
                MessageRow {
                    id: message
                    visible: parent.row.kind === "item"
                    width: parent.width
                    state: list.state
                    chat: chatItems
                    row: parent.row.kind === "item" ? parent.row : null
                }
            }
        }
    }
    Component {
        id: pasteComponent
        TextEdit {}
    }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }
    function rowWith(items, body) {
        for (let i = 0; i < items.rows.count; ++i) {
            const r = items.rows.get(i)
            if (r.kind === "item" && r.body === body)
                return r
        }
        return null
    }
    // A point of the text whose link is `link`, or null.
    function pointOf(text, link) {
        for (let y = 2; y < text.height; y += 4)
            for (let x = 1; x < text.width; x += 3)
                if (text.linkAt(x, y) === link)
                    return Qt.point(x, y)
        return null
    }

    function test_spoilerRevealsAndCodeCopies() {
        const owner = testBackend.signIn("mf_owner")
        verify(owner !== null)
        waitFor(owner.createServerFrom("Format Space"))
        const channel = owner.channelId
        const body = "the end: ||it was **the butler**|| <b>&amp;</b>\n```sh\necho 'hi' && exit\n```"
        waitFor(owner.sendRawFrom(body, channel, null))
        waitFor(owner.sendRawFrom("just plain words", channel, null))

        const list = createTemporaryObject(listComponent, testCase, {state: owner, channel: channel})
        tryVerify(function() { return rowWith(list.items, body) !== null && rowWith(list.items, "just plain words") !== null }, 20000)
        waitForRendering(list)
        const key = rowWith(list.items, body).key
        let rowItem = null
        tryVerify(function() { rowItem = findChild(list, "messageRow_" + key); return rowItem !== null })
        waitForRendering(list)

        // The paragraph is rich text whose markup escapes the typed tags.
        const text = findChild(rowItem, "formattedText")
        verify(text !== null)
        verify(text.text.indexOf("&lt;b&gt;&amp;amp;&lt;/b&gt;") >= 0, text.text)
        verify(text.text.indexOf("<b>") < 0)

        // Hidden: the spoiler is a link of its own; a click reveals it for good.
        const spot = pointOf(text, "spoiler:0")
        verify(spot !== null, "the spoiler has a place in the text")
        verify(text.text.indexOf("spoiler:0") >= 0)
        mouseClick(text, spot.x, spot.y)
        tryVerify(function() { return text.text.indexOf("spoiler:0") < 0 })
        compare(findChild(rowItem, "messageBody").revealed, [0])
        mouseClick(text, spot.x, spot.y)
        compare(findChild(rowItem, "messageBody").revealed, [0])

        // The code block shows the code as typed; copy puts it on the clipboard.
        const code = findChild(rowItem, "codeText")
        compare(code.text, "echo 'hi' && exit")
        const copy = findChild(rowItem, "codeCopy")
        compare(copy.tip, "Copy code")
        mouseClick(copy)
        const paste = createTemporaryObject(pasteComponent, testCase)
        paste.paste()
        compare(paste.text, "echo 'hi' && exit")

        // A plain body stays one plain text.
        const plainKey = rowWith(list.items, "just plain words").key
        const plainRow = findChild(list, "messageRow_" + plainKey)
        compare(findChild(plainRow, "formattedText"), null)
        compare(findChild(plainRow, "messageText").text, "just plain words")
    }
}
