import QtQuick
import QtTest
import App

// The conversation list on real sessions: its empty states with and
// without a search (the strip goes during a search, the friends row
// stays), the friends row's request count, the new-group dialog refused
// without friends and, with one, ticking a friend and "Create" opening the
// group, which tops the list; and the moments strip's own bubble opening
// the post dialog, whose "Share" follows the text.
TestCase {
    id: testCase
    name: "SocialList"
    width: 420
    height: 800
    when: windowShown
    visible: true

    Component {
        id: listComponent
        ConversationList {}
    }

    function settle(call) {
        let done = false
        let error = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(e) { error = e; done = true })
        tryVerify(function() { return done }, 20000)
        compare(error, "")
    }
    function popupItem(name) {
        return findChild(testCase.Window.window.contentItem, name)
    }
    function shown(root, name) {
        const item = findChild(root, name)
        if (!item || !item.visible)
            return false
        for (let it = item; it; it = it.parent)
            if (!it.visible || it.opacity === 0)
                return false
        return true
    }

    function test_listSearchAndNewGroup() {
        const alice = testBackend.signIn("social_alice")
        const bob = testBackend.signIn("social_bob")
        verify(alice !== null && bob !== null)
        const list = createTemporaryObject(listComponent, testCase, { state: alice, width: 320, height: 800 })
        verify(list !== null)
        waitForRendering(list)
        tryVerify(function() { return shown(list, "momentsStrip") })
        verify(shown(list, "friendsRow"))
        tryCompare(findChild(list, "conversationsEmptyText"), "text",
                   "No conversations yet.\nSay hi to a friend or start a group.")

        // A search hides the strip and keeps the friends row.
        const search = findChild(list, "conversationSearch")
        search.text = "  Zed "
        tryVerify(function() { return !shown(list, "momentsStrip") })
        verify(shown(list, "friendsRow"))
        compare(findChild(list, "conversationsEmptyText").text, "Nothing matches \"Zed\".")
        search.text = ""
        tryVerify(function() { return shown(list, "momentsStrip") })

        // No friend yet: no dialog.
        mouseClick(findChild(list, "newGroupButton"))
        wait(50)
        compare(popupItem("newGroupDialog"), null)

        // Bob asks; the friends row counts the request; Alice accepts.
        settle(bob.addFriendByHandleFrom("social_alice"))
        tryCompare(alice, "incomingRequests", 1, 20000)
        tryCompare(findChild(list, "friendsRow"), "preview", "1 friend request")
        settle(alice.addFriendByHandleFrom("social_bob"))
        tryCompare(findChild(list, "friendsRow"), "preview", "Find and add people", 20000)

        mouseClick(findChild(list, "newGroupButton"))
        let dialog = null
        tryVerify(function() { dialog = popupItem("newGroupDialog"); return dialog !== null && dialog.opened })
        const create = popupItem("groupCreate")
        verify(!create.enabled)
        compare(popupItem("groupPickedText").text, "0 of 9 picked")
        let row = null
        tryVerify(function() { row = popupItem("groupFriend_" + bob.myId); return row !== null })
        waitForRendering(row)
        mouseClick(row)
        compare(popupItem("groupPickedText").text, "1 of 9 picked")
        verify(create.enabled)
        mouseClick(create)
        tryCompare(alice, "inGroup", true, 20000)
        const group = alice.serverId
        tryVerify(function() {
            const top = findChild(list, "conversation_g:" + group)
            return top !== null && top.visible && top.title === "social_bob" && top.selected
        }, 20000)
    }

    function test_ownBubbleOpensThePostDialog() {
        const carol = testBackend.signIn("social_carol")
        const list = createTemporaryObject(listComponent, testCase, { state: carol, width: 320, height: 800 })
        let own = null
        tryVerify(function() { own = findChild(list, "momentBubble_me"); return own !== null && own.visible })
        compare(own.ring, "none")
        waitForRendering(own)
        mouseClick(own)
        let dialog = null
        tryVerify(function() { dialog = popupItem("postMomentDialog"); return dialog !== null && dialog.opened })
        const share = popupItem("momentShare")
        verify(!share.enabled)
        const field = popupItem("momentTextField")
        field.text = "   "
        verify(!share.enabled)
        field.text = "  Out on the ridge "
        verify(share.enabled)
        mouseClick(share)
        tryVerify(function() { return popupItem("postMomentDialog") === null || !popupItem("postMomentDialog").visible }, 20000)
        tryCompare(findChild(list, "momentBubble_me"), "ring", "seen", 20000)
    }
}
