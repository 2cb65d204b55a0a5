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

        // Friends selects both Friends and Messages.
        mouseClick(findChild(screen, "navFriends"))
        tryVerify(function() { return findChild(screen, "navFriends").selected })
        verify(findChild(screen, "navMessages").selected)
    }
}
