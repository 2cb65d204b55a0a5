import QtQuick
import QtTest
import App

// A forum channel through the chat view: posts as cards with search, a new
// post through its dialog, and a post's thread opened, answered and left.
TestCase {
    id: testCase
    name: "ChatViewForum"
    width: 700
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
    // The dialog made over the window, found by its object name.
    function openDialog(name) {
        let found = null
        tryVerify(function() {
            found = findChild(testCase.Window.window.contentItem, name)
            return found !== null && found.opened
        })
        return found
    }
    function cardKeys(view) {
        const list = findChild(view, "forumPosts")
        const out = []
        for (let i = 0; i < list.model.count; ++i)
            out.push(list.model.get(i).heading)
        return out
    }

    function test_postsCardsAndThreads() {
        const owner = testBackend.signIn("cv_forum")
        const member = testBackend.signIn("cv_forum_m")
        waitFor(owner.createServerFrom("CV Forum"))
        const space = owner.serverId
        waitFor(owner.createChannelFrom("ideas", { forum: true }))
        const ideas = owner.channelId
        waitFor(member.joinServerFrom(testBackend.invite("cv_forum", space)))
        waitFor(member.selectServerFrom(space, ideas))

        const view = createTemporaryObject(viewComponent, testCase, {
            state: owner, channel: selectedChannel(owner, ideas), width: 700, height: 560 })
        tryVerify(function() { return findChild(view, "forumView") !== null })
        verify(!findChild(view, "messageList").visible)
        tryCompare(findChild(view, "forumEmpty"), "text", "No posts yet. Start the first one!")

        // A new post through the dialog; a blank title sends nothing.
        const newPost = findChild(view, "newPostButton")
        tryVerify(function() { return newPost.visible })
        mouseClick(newPost)
        let dialog = openDialog("newPostDialog")
        mouseClick(findChild(dialog, "newPostSend"))
        tryVerify(function() { return !dialog.visible })
        mouseClick(newPost)
        dialog = openDialog("newPostDialog")
        const title = findChild(dialog, "newPostTitle")
        title.text = "Roadmap"
        findChild(dialog, "newPostMessage").text = "What comes next"
        mouseClick(findChild(dialog, "newPostSend"))
        tryVerify(function() { return cardKeys(view).length === 1 }, 20000)
        compare(findChild(view, "forumEmpty").visible, false)

        // The member's post is newer and goes first; the search finds each.
        waitFor(member.sendRawFrom("Lunch on Friday?", ideas, undefined))
        tryVerify(function() { return cardKeys(view).length === 2 }, 20000)
        compare(cardKeys(view), ["Lunch on Friday?", "Roadmap"])
        const search = findChild(view, "forumSearch")
        search.text = "  ROAD "
        tryVerify(function() { return cardKeys(view).length === 1 })
        compare(cardKeys(view), ["Roadmap"])
        search.text = "nothing like it"
        tryCompare(findChild(view, "forumEmpty"), "text", "No posts match.")
        search.text = ""
        tryVerify(function() { return cardKeys(view).length === 2 })

        // The member reads the forum but opens the post's thread there.
        const list = findChild(view, "forumPosts")
        const roadmapKey = list.model.get(1).key
        const card = findChild(view, "forumPost_" + roadmapKey)
        verify(card !== null)
        compare(findChild(card, "postBody").text, "What comes next")
        mouseClick(card)
        tryVerify(function() { return findChild(view, "threadView") !== null })
        const thread = findChild(view, "threadView")
        compare(findChild(view, "threadTitle").text, "Thread in #ideas")
        tryCompare(findChild(thread, "threadHeader"), "text", "Thread \u00b7 0 replies")
        const field = findChild(thread, "composerField")
        verify(field !== null)
        compare(findChild(field, "fieldHint").text, "Reply in thread")
        tryVerify(function() { return findChild(thread, "messageRow_" + roadmapKey) !== null })

        // A reply in the thread lifts the post above the newer one.
        field.forceActiveFocus()
        field.text = "First step: tests"
        keyClick(Qt.Key_Return)
        tryCompare(findChild(thread, "threadHeader"), "text", "Thread \u00b7 1 reply", 20000)
        mouseClick(findChild(view, "threadBack"))
        tryVerify(function() { return findChild(view, "threadView") === null })
        tryVerify(function() { return cardKeys(view)[0] === "Roadmap" })
        compare(findChild(findChild(view, "forumPost_" + roadmapKey), "postReplies").text, "1")

        // Without the right to send there is no "New post"; the posts still
        // show.
        waitFor(owner.createChannelFrom("notices", { forum: true, announcement: true }))
        const notices = owner.channelId
        waitFor(owner.sendRawFrom("Welcome", notices, undefined))
        waitFor(member.selectServerFrom(space, notices))
        const theirs = createTemporaryObject(viewComponent, testCase, {
            state: member, channel: selectedChannel(member, notices), width: 700, height: 560 })
        tryVerify(function() { return findChild(theirs, "forumView") !== null })
        tryVerify(function() { return cardKeys(theirs).length === 1 }, 20000)
        verify(!findChild(theirs, "newPostButton").visible)
    }
}
