import QtQuick
import QtTest
import App

// Two people talk through their own chat views, side by side in one window:
// what one types, answers and corrects shows in the other's view.
TestCase {
    id: testCase
    name: "ChatConversation"
    width: 1280
    height: 560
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
    // A page whose button held the keyboard focus, and the chat view beside
    // it, in one focus scope (as the home screen holds its pages).
    Component {
        id: scopedViewComponent
        FocusScope {
            property alias view: scopedView
            property alias opener: openerButton
            width: 630
            height: 560
            Rectangle {
                id: openerButton
                width: 10
                height: 10
                focus: true
            }
            ChatView {
                id: scopedView
                anchors.fill: parent
            }
        }
    }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }
    function selectedChannel(state, id) {
        const header = createTemporaryObject(headerComponent, testCase, { state: state })
        tryVerify(function() { return header.channel !== undefined && header.channel.id === id }, 20000)
        return header.channel
    }
    function rowWhere(view, test) {
        const rows = view.chat.rows
        for (let i = rows.count - 1; i >= 0; --i) {
            const row = rows.get(i)
            if (row.kind === "item" && test(row))
                return row
        }
        return null
    }
    function arrived(view, test, what) {
        tryVerify(function() { return rowWhere(view, test) !== null }, 20000, what)
        return rowWhere(view, test)
    }
    function rowItem(view, row) {
        let item = null
        tryVerify(function() {
            item = findChild(view, "messageRow_" + row.key)
            return item !== null && item.visible && item.height > 0
        }, 20000)
        waitForRendering(item)
        return item
    }
    function typeAndSend(view, text) {
        const field = findChild(view, "composerField")
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        for (const ch of text)
            keyClick(ch)
        keyClick(Qt.Key_Return)
    }
    // Hovers a row until its toolbar shows, then clicks the named tool.
    function useTool(item, tool) {
        const toolbar = findChild(item, "messageToolbar")
        mouseMove(item, item.width / 2, item.height / 2)
        tryVerify(function() { return toolbar.visible })
        const button = findChild(item, tool)
        verify(button !== null && button.visible)
        mouseClick(button)
    }

    // The button that opened a conversation goes away with its page; the
    // conversation takes the keyboard focus, and what is typed goes to its
    // composer.
    function test_aConversationOpenedTakesTheFocusLeftBehind() {
        const owner = testBackend.signIn("chat_focus")
        waitFor(owner.createServerFrom("Chat Focus"))
        const channel = selectedChannel(owner, owner.channelId)
        const scope = createTemporaryObject(scopedViewComponent, testCase)
        scope.view.state = owner
        testCase.Window.window.requestActivate()
        tryVerify(function() { return testCase.Window.window.active })
        scope.forceActiveFocus()
        tryVerify(function() { return scope.opener.activeFocus })
        scope.opener.destroy()
        scope.view.channel = channel
        let field = null
        tryVerify(function() {
            field = findChild(scope.view, "composerField")
            return field !== null && field.activeFocus
        }, 20000)
        keyClick("h")
        compare(field.text, "h")
    }

    function test_typeAnswerAndCorrectThroughTheViews() {
        const owner = testBackend.signIn("chat_owner")
        const guest = testBackend.signIn("chat_guest")
        waitFor(owner.createServerFrom("Chat Talk"))
        const space = owner.serverId
        const channel = owner.channelId
        waitFor(guest.joinServerFrom(testBackend.invite("chat_owner", space)))
        waitFor(guest.selectServerFrom(space, channel))

        const mine = createTemporaryObject(viewComponent, testCase, {
            state: owner, channel: selectedChannel(owner, channel), x: 0, width: 630, height: 560 })
        const theirs = createTemporaryObject(viewComponent, testCase, {
            state: guest, channel: selectedChannel(guest, channel), x: 650, width: 630, height: 560 })

        // Typed and sent in one view, it shows in the other.
        typeAndSend(mine, "Lunch at noon?")
        const question = arrived(theirs, function(r) { return r.body === "Lunch at noon?" }, "question")

        // The guest answers it from the row's toolbar: the answer arrives
        // quoting the question.
        useTool(rowItem(theirs, question), "toolReply")
        typeAndSend(theirs, "Sounds good")
        const answer = arrived(mine, function(r) { return r.body === "Sounds good" }, "answer")
        compare(answer.replyTo, question.key)
        compare(answer.replyText, "Lunch at noon?")
        verify(findChild(rowItem(mine, answer), "messageReply").visible)

        // The owner corrects the question from its own row's toolbar.
        const own = arrived(mine, function(r) { return r.body === "Lunch at noon?" }, "own question")
        useTool(rowItem(mine, own), "toolEdit")
        const field = findChild(mine, "composerField")
        tryCompare(field, "text", "Lunch at noon?")
        field.selectAll()
        for (const ch of "Lunch at one?")
            keyClick(ch)
        keyClick(Qt.Key_Return)
        const corrected = arrived(theirs, function(r) {
            return r.body === "Lunch at one?" && r.edited === true }, "correction")
        compare(corrected.key, question.key)
        verify(rowWhere(theirs, function(r) { return r.body === "Lunch at noon?" }) === null)
    }
}
