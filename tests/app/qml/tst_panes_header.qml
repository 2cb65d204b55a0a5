import QtQuick
import QtTest
import App

// The chat pane's header and body for Home, a space's channel and a direct
// conversation, on a real state against the development server.
TestCase {
    id: testCase
    name: "PanesHeader"
    width: 1000
    height: 700
    when: windowShown
    // A test case is hidden by default; the panes under test are shown.
    visible: true

    Component {
        id: paneComponent
        ChatPane {}
    }

    function settle(call) {
        let done = false
        let error = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(e) { error = e; done = true })
        tryVerify(function() { return done }, 20000)
        compare(error, "")
    }

    function test_homeChannelAndDirect() {
        const s = testBackend.signIn("pane_header")
        verify(s !== null)
        testBackend.signIn("pane_header_peer")
        const pane = createTemporaryObject(paneComponent, testCase, {state: s, width: 1000, height: 700})
        verify(pane !== null)

        s.selectHome()
        tryCompare(findChild(pane, "chatTitle"), "text", "Home")
        verify(findChild(pane, "searchEverythingButton").visible)
        verify(!findChild(pane, "pinsButton").visible)
        verify(!findChild(pane, "membersButton").visible)
        verify(!findChild(pane, "backButton").visible)
        tryVerify(function() { return findChild(pane, "homeInbox") !== null })

        settle(s.createServerFrom("Pane Space"))
        tryCompare(findChild(pane, "chatTitle"), "text", "general")
        compare(findChild(pane, "chatTitleSuffix").text, "  ·  Pane Space")
        for (const name of ["pinsButton", "searchButton", "moreButton", "muteButton", "membersButton"])
            verify(findChild(pane, name).visible, name)
        for (const name of ["searchEverythingButton", "voiceCallButton", "leaveGroupButton", "paneSpaceMenu"])
            verify(!findChild(pane, name).visible, name)
        compare(findChild(pane, "muteButton").tip, "Mute channel")
        tryVerify(function() { return findChild(pane, "chatView_c" + s.channelId) !== null })

        // Muting the channel alone turns the toggle into "Unmute channel"; the
        // conversation's view stays the same one.
        const view = findChild(pane, "chatView_c" + s.channelId)
        mouseClick(findChild(pane, "muteButton"))
        tryCompare(findChild(pane, "muteButton"), "tip", "Unmute channel")
        verify(findChild(pane, "chatView_c" + s.channelId) === view)
        mouseClick(findChild(pane, "muteButton"))
        tryCompare(findChild(pane, "muteButton"), "tip", "Mute channel")

        // On the phone: Back, the channel's name alone and the space menu.
        pane.phone = true
        verify(findChild(pane, "backButton").visible)
        compare(findChild(pane, "chatTitleSuffix").text, "")
        verify(findChild(pane, "paneSpaceMenu").visible)
        pane.phone = false

        settle(s.startDmByHandleFrom("pane_header_peer"))
        tryVerify(function() { return findChild(pane, "chatPeerName").visible })
        verify(!findChild(pane, "chatTitle").visible)
        for (const name of ["voiceCallButton", "videoCallButton", "pinsButton", "searchButton", "moreButton"])
            verify(findChild(pane, name).visible, name)
        for (const name of ["membersButton", "muteButton", "searchEverythingButton"])
            verify(!findChild(pane, name).visible, name)
        tryCompare(findChild(pane, "chatSubtitle"), "text", "Online")
        tryVerify(function() { return findChild(pane, "chatView_d" + s.dmPeer) !== null })

        // Nothing selected: the friends page and no buttons.
        s.selectFriends()
        tryCompare(findChild(pane, "chatTitle"), "text", "Friends")
        verify(!findChild(pane, "pinsButton").visible)
        tryVerify(function() { return findChild(pane, "friendsPage") !== null })
    }

    function rowWithBody(view, body) {
        const rows = view.chat.rows
        for (let i = 0; i < rows.count; ++i)
            if (rows.get(i).kind === "item" && rows.get(i).body === body)
                return true
        return false
    }

    // A space opened after a direct conversation shows its channel in the
    // list and the composer, though the selection keeps the peer: what is
    // typed goes to the channel and shows there.
    function test_aSpaceAfterADirectConversationShowsItsChannel() {
        const s = testBackend.signIn("pane_back")
        verify(s !== null)
        testBackend.signIn("pane_back_peer")
        settle(s.createServerFrom("Back Space"))
        const space = s.serverId
        const channel = s.channelId
        const pane = createTemporaryObject(paneComponent, testCase, {state: s, width: 1000, height: 700})
        verify(pane !== null)

        settle(s.startDmByHandleFrom("pane_back_peer"))
        const peer = s.dmPeer
        settle(s.sendRawFrom("just between us", null, peer))
        let direct = null
        tryVerify(function() {
            direct = findChild(pane, "chatView_d" + peer)
            return direct !== null && rowWithBody(direct, "just between us")
        }, 20000)

        settle(s.selectServerFrom(space, channel))
        compare(s.dmPeer, peer)
        let view = null
        tryVerify(function() { view = findChild(pane, "chatView_c" + channel); return view !== null })
        const composer = findChild(view, "composer")
        compare(composer.model.channelId, channel)
        compare(composer.model.dmPeer, undefined)
        compare(view.chat.peer, undefined)
        verify(!rowWithBody(view, "just between us"))

        const field = findChild(view, "composerField")
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        for (const ch of "seen in the channel")
            keyClick(ch)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return rowWithBody(view, "seen in the channel") }, 20000)
        verify(!rowWithBody(view, "just between us"))
    }
}
