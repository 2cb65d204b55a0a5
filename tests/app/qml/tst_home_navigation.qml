import QtQuick
import QtTest
import App

// The desktop shell on a real state: the rail moves between Home, a
// space's channel and the messages context by clicks.
TestCase {
    id: testCase
    name: "HomeNavigation"
    when: windowShown
    // Clicks reach only shown items.
    visible: true
    width: 1280
    height: 800

    Component {
        id: homeComponent
        HomeScreen {}
    }
    SignalSpy {
        id: holds
        signalName: "pressAndHold"
    }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }

    function spaceNamed(state, name) {
        const model = state.serverModel
        for (let i = 0; i < model.rowCount(); ++i) {
            const record = model.data(model.index(i, 0), Qt.UserRole + 12)
            if (record && record.name === name)
                return record
        }
        return null
    }

    function test_railNavigation() {
        const state = testBackend.signIn("home_nav")
        verify(state !== null)
        waitFor(state.createServerFrom("Guild"))
        const space = state.serverId
        const general = state.channelId
        verify(space !== null && general !== null)
        state.selectHome()

        const screen = createTemporaryObject(homeComponent, testCase, { state: state, width: 1280, height: 800 })
        verify(screen !== null)
        tryVerify(function() { return findChild(screen, "navSidebar") !== null })
        waitForRendering(screen)

        // Home, then the space: it expands and AppState picks its channel.
        const home = findChild(screen, "navHome")
        verify(home.selected)
        const row = findChild(screen, "spaceRow_" + space)
        verify(row !== null)
        mouseClick(row)
        tryCompare(state, "serverId", space)
        verify(!state.homeOpen)
        verify(!home.selected)
        tryVerify(function() { return findChild(screen, "channelRow_" + general) !== null })
        tryVerify(function() { return findChild(screen, "spaceMenuButton") !== null })

        // A channel of the space opens it (once the list has opened out).
        const tree = findChild(screen, "spaceTree_" + space)
        const list = findChild(screen, "spaceChannels_" + space)
        tryVerify(function() { return tree.height >= 44 + list.implicitHeight })
        state.closeChat()
        mouseClick(findChild(screen, "channelRow_" + general))
        tryCompare(state, "channelId", general)
        verify(state.chatOpen)
        // The member column shows beside a space in the wide layout.
        tryVerify(function() { const c = findChild(screen, "memberColumn"); return c && c.visible })

        // The chat pane's members action hides the column; narrower than
        // the wide layout it opens the drawer instead.
        let pane = null
        tryVerify(function() { pane = findChild(findChild(screen, "homeCentre"), "chatPane"); return pane !== null && typeof pane.onMembers === "function" })
        compare(pane.showsMembers, true)
        pane.onMembers()
        tryVerify(function() { return !findChild(screen, "memberColumn").visible })
        compare(pane.showsMembers, false)
        pane.onMembers()
        tryVerify(function() { return findChild(screen, "memberColumn").visible })
        screen.width = 1149
        tryVerify(function() { return !findChild(screen, "memberColumn").visible })
        const drawer = findChild(screen, "memberDrawer")
        pane.onMembers()
        tryVerify(function() { return drawer.opened })
        drawer.close()
        tryVerify(function() { return !drawer.visible })
        screen.width = 1280

        // Back home by the rail; then Messages: no server, not home.
        mouseClick(home)
        tryCompare(state, "homeOpen", true)
        compare(state.serverId, null)
        mouseClick(findChild(screen, "navMessages"))
        tryCompare(state, "homeOpen", false)
        compare(state.serverId, null)
        verify(findChild(screen, "navMessages").selected)

        // Tapping the selected space collapses it and clears the selection.
        mouseClick(findChild(screen, "spaceRow_" + space))
        tryCompare(state, "serverId", space)
        mouseClick(findChild(screen, "spaceRow_" + space))
        tryCompare(state, "serverId", null)
        verify(findChild(screen, "navMessages").selected)

        // Friends selects both Friends and Messages; Messages goes back to
        // the list.
        mouseClick(findChild(screen, "navFriends"))
        tryVerify(function() { return findChild(screen, "navFriends").selected })
        verify(findChild(screen, "navMessages").selected)
        mouseClick(findChild(screen, "navMessages"))
        tryVerify(function() { return findChild(screen, "navMessages").selected })
        verify(!findChild(screen, "navFriends").selected)
        verify(!state.friendsOpen)

        // A direct conversation opens from the conversation list by a click.
        const peer = testBackend.signIn("home_navpeer")
        verify(peer !== null)
        waitFor(state.startDmByHandleFrom("home_navpeer"))
        state.selectFriends()
        let entry = null
        tryVerify(function() { entry = findChild(screen, "conversation_d:" + peer.myId); return entry !== null && entry.visible })
        waitForRendering(screen)
        mouseClick(entry)
        tryCompare(state, "dmPeer", peer.myId)
        tryVerify(function() { const p = findChild(findChild(screen, "homeCentre"), "chatPane"); return p !== null && p.visible })
    }

    function idsOf(list) {
        const ids = []
        for (let i = 0; i < list.model.count; ++i)
            ids.push(list.model.data(list.model.index(i, 0), Qt.UserRole + 1))
        return ids
    }

    // Press and hold starts a drag for a manager; the drop sends the new
    // order. A plain member's press and hold starts nothing.
    function test_dragReorder() {
        const owner = testBackend.signIn("home_drag")
        waitFor(owner.createServerFrom("Workshop"))
        const space = owner.serverId
        waitFor(owner.createChannelFrom("second", {}))
        waitFor(owner.selectServerFrom(space))

        const screen = createTemporaryObject(homeComponent, testCase, { state: owner, width: 1280, height: 800 })
        tryVerify(function() { return findChild(screen, "spaceChannels_" + space) !== null })
        const list = findChild(screen, "spaceChannels_" + space)
        const tree = findChild(screen, "spaceTree_" + space)
        tryVerify(function() { return list.model.count === 3 && tree.height >= 44 + list.implicitHeight })
        waitForRendering(screen)
        const before = idsOf(list)

        // The divider (first) goes to the end.
        const row = findChild(screen, "dividerRow_" + before[0])
        mousePress(row, 10, row.height / 2)
        tryVerify(function() { return list.dragFrom === 0 }, 3000)
        mouseMove(list, 20, list.height - 4, -1, Qt.LeftButton)
        tryCompare(list, "dropAt", 2)
        mouseRelease(list, 20, list.height - 4)
        compare(list.dragFrom, -1)
        tryVerify(function() { return idsOf(list)[2] === before[0] }, 20000)
        compare(idsOf(list), [before[1], before[2], before[0]])

        // A member cannot start a drag, and a tap still opens a channel.
        const member = testBackend.signIn("home_dragm")
        waitFor(member.joinServerFrom(testBackend.invite("home_drag", space)))
        const theirs = createTemporaryObject(homeComponent, testCase, { state: member, width: 1280, height: 800 })
        tryVerify(function() { return findChild(theirs, "spaceChannels_" + space) !== null })
        const theirList = findChild(theirs, "spaceChannels_" + space)
        const theirTree = findChild(theirs, "spaceTree_" + space)
        tryVerify(function() { return theirTree.height >= 44 + theirList.implicitHeight })
        waitForRendering(theirs)
        verify(findChild(theirs, "channelSettings_" + before[1]) === null)
        const channelRow = findChild(theirs, "channelRow_" + before[2])
        holds.clear()
        holds.target = channelRow
        mousePress(channelRow, 10, channelRow.height / 2)
        holds.wait(3000)
        compare(theirList.dragFrom, -1)
        mouseRelease(channelRow, 10, channelRow.height / 2)
        compare(theirList.dragFrom, -1)
    }
}
