import QtQuick
import QtTest
import App

// The pins list, forwarding and message search on real states against the
// development server: one user acts through the dialogs, the other's state
// sees the result.
TestCase {
    id: testCase
    name: "ToolsChat"
    width: 1000
    height: 760
    when: windowShown
    visible: true

    Item { id: view; anchors.fill: parent }

    function inside(dialog, name) { return findChild(dialog.contentItem, name) }
    function settle(call) {
        verify(call !== null)
        let done = false
        let error = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(e) { error = e; done = true })
        tryVerify(function() { return done }, 20000)
        compare(error, "")
    }
    function shown(dialog) {
        verify(dialog !== null)
        tryCompare(dialog, "opened", true)
        waitForItemPolished(dialog.contentItem)
        return dialog
    }
    // The id of the selected channel's loaded message with this text.
    Repeater { id: messages; Item { required property var record } }
    function messageId(state, text) {
        messages.model = state.messageModel
        for (let i = 0; i < messages.count; ++i)
            if (messages.itemAt(i).record.text === text)
                return messages.itemAt(i).record.id
        return undefined
    }
    // A space of `owner` with `member` in it; answers its general channel.
    function sharedSpace(owner, ownerHandle, member, name) {
        settle(owner.createServerFrom(name))
        const space = owner.serverId
        const general = owner.channelId
        settle(member.joinServerFrom(testBackend.invite(ownerHandle, space)))
        return general
    }

    function test_pinsShowForTheOtherUserAndTheirRowsOfferNothing() {
        const a = testBackend.signIn("ct_pins_a")
        const b = testBackend.signIn("ct_pins_b")
        verify(a !== null && b !== null)
        const general = sharedSpace(a, "ct_pins_a", b, "Pin Space")
        settle(a.sendRawFrom("keep this one", general, null))
        tryVerify(function() { return messageId(a, "keep this one") !== undefined }, 20000)
        settle(a.setPinnedFrom(general, messageId(a, "keep this one"), true))

        // The member sees the pin; a row offers nothing and does nothing.
        let dialog = shown(Screens.showPins(view, b, general, null))
        tryCompare(inside(dialog, "pinsRows"), "count", 1, 20000)
        tryVerify(function() { return inside(dialog, "pinRow_" + inside(dialog, "pinsRows").model.get(0).key) !== null })
        const rows = inside(dialog, "pinsRows")
        const key = rows.model.get(0).key
        compare(inside(dialog, "pinRow_" + key).row.subtitle, "keep this one")
        verify(inside(dialog, "pinRow_" + key).row.meta.length > 0)
        verify(inside(dialog, "unpinButton_" + key) === null)
        mouseClick(inside(dialog, "pinRow_" + key))
        compare(dialog.opened, true)
        mouseClick(inside(dialog, "pinsClose"))
        tryCompare(dialog, "visible", false)

        // The owner's list has no per-row controls either; the pin goes from
        // the message's own menu, and the member's next look is empty.
        dialog = shown(Screens.showPins(view, a, general, null))
        tryCompare(inside(dialog, "pinsRows"), "count", 1, 20000)
        tryVerify(function() { return inside(dialog, "pinRow_" + key) !== null })
        verify(inside(dialog, "unpinButton_" + key) === null)
        dialog.close()
        tryCompare(dialog, "visible", false)
        settle(a.setPinnedFrom(general, messageId(a, "keep this one"), false))
        dialog = shown(Screens.showPins(view, b, general, null))
        tryVerify(function() { return inside(dialog, "pinsEmpty") !== null && inside(dialog, "pinsEmpty").visible }, 20000)
        compare(inside(dialog, "pinsEmpty").text, "Nothing pinned yet. Pin a message from its menu.")
        tryVerify(function() { return inside(dialog, "pinsEmpty") !== null && inside(dialog, "pinsEmpty").visible }, 20000)
        dialog.close()
    }

    function test_forwardingToADirectConversationReachesThePeer() {
        const a = testBackend.signIn("ct_fw_a")
        const b = testBackend.signIn("ct_fw_b")
        verify(a !== null && b !== null)
        sharedSpace(a, "ct_fw_a", b, "Forward Space")
        settle(a.sendRawFrom("hello there", null, b.myId))

        // Cancelling sends nothing.
        const item = { from: a.myId, body: "a message worth passing on",
                       attachments: [{ k: "file", n: "notes-ct.txt", mt: "text/plain", s: 12,
                                       id: "up-ct", key: "key-ct" }] }
        let run = Screens.showForward(view, a, item)
        verify(run !== null)
        tryVerify(function() { return run.dialog !== null }, 20000)
        let dialog = shown(run.dialog)
        mouseClick(inside(dialog, "forwardCancel"))
        tryCompare(dialog, "visible", false)
        compare(run.dialog, null)

        // The filter finds the peer by handle, not the space's channel.
        run = Screens.showForward(view, a, item)
        tryVerify(function() { return run.dialog !== null }, 20000)
        dialog = shown(run.dialog)
        tryVerify(function() { return inside(dialog, "forwardTargets").count >= 2 }, 5000, "targets: " + inside(dialog, "forwardTargets").count)
        inside(dialog, "forwardSearch").text = "  CT_FW_B "
        tryCompare(inside(dialog, "forwardTargets"), "count", 1)
        const target = "forwardTarget_d" + b.myId
        tryVerify(function() { return inside(dialog, target) !== null })
        // The dialog asks only where to.
        verify(inside(dialog, "forwardComment") === null)
        mouseClick(inside(dialog, target))

        // The peer's state finds the copy in its conversation.
        const search = createTemporaryObject(searchComponent, testCase, { state: b })
        search.query = "worth passing"
        tryVerify(function() { search.refresh(); return search.phase === "hits" }, 20000)
        compare(search.rows.get(0).kind, "dm")
        compare(search.rows.get(0).peer, a.myId)
        search.query = "notes-ct.txt"
        tryVerify(function() { search.refresh(); return search.phase === "hits" }, 20000)
    }
    Component { id: searchComponent; MessageSearch {} }

    function test_searchFindsByWordsAndOpensTheConversation() {
        const a = testBackend.signIn("ct_se_a")
        const b = testBackend.signIn("ct_se_b")
        verify(a !== null && b !== null)
        const general = sharedSpace(a, "ct_se_a", b, "Search Space")
        const space = a.serverId
        settle(a.sendRawFrom("the quick brown fox", general, null))
        settle(a.sendRawFrom("quick but no animal", general, null))
        settle(a.sendRawFrom("a zebra crossing", null, b.myId))

        // From the top bar: no choice, everywhere, both word orders.
        a.selectHome()
        let dialog = shown(Screens.showMessageSearch(view, a, null, null))
        verify(!inside(dialog, "searchHere").visible)
        inside(dialog, "searchField").text = "   "
        verify(!inside(dialog, "searchNoHits").visible && !inside(dialog, "searchHits").visible)
        inside(dialog, "searchField").text = "FOX quick"
        tryCompare(inside(dialog, "searchHits"), "count", 1)
        const hit = inside(dialog, "searchHits").model.get(0)
        compare(hit.meta.indexOf("#general · Search Space"), 0)
        inside(dialog, "searchField").text = "quick fox"
        compare(inside(dialog, "searchHits").model.get(0).key, hit.key)
        inside(dialog, "searchField").text = "fox zebra"
        verify(inside(dialog, "searchNoHits").visible)

        // Tapping a hit closes the dialog and opens its channel.
        inside(dialog, "searchField").text = "brown fox"
        tryVerify(function() { return inside(dialog, "searchHit_" + hit.key) !== null })
        mouseClick(inside(dialog, "searchHit_" + hit.key))
        tryCompare(dialog, "visible", false)
        tryCompare(a, "channelId", general)
        compare(a.serverId, space)

        // From the channel: "This chat" first; "Everywhere" reaches the
        // direct conversation, labelled "DM", and opens it.
        dialog = shown(Screens.showMessageSearch(view, a, general, null))
        verify(inside(dialog, "searchHere").visible && inside(dialog, "searchHere").chosen)
        inside(dialog, "searchField").text = "zebra"
        verify(inside(dialog, "searchNoHits").visible)
        mouseClick(inside(dialog, "searchEverywhere"))
        tryCompare(inside(dialog, "searchHits"), "count", 1)
        const dm = inside(dialog, "searchHits").model.get(0)
        compare(dm.meta.indexOf("DM"), 0)
        tryVerify(function() { return inside(dialog, "searchHit_" + dm.key) !== null })
        mouseClick(inside(dialog, "searchHit_" + dm.key))
        tryCompare(dialog, "visible", false)
        tryCompare(a, "dmPeer", b.myId)
    }
}
