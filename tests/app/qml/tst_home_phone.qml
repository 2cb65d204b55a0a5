import QtQuick
import QtTest
import App

// The phone layout at 400 wide on a real state: its five tabs, the Spaces
// page whose cards expand into their channels, and the chat page.
TestCase {
    id: testCase
    name: "HomePhone"
    when: windowShown
    // Clicks reach only shown items.
    visible: true
    width: 400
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

    function shown(root, name) {
        const item = findChild(root, name)
        if (!item || !item.visible)
            return false
        for (let it = item; it; it = it.parent)
            if (!it.visible || it.opacity === 0)
                return false
        return true
    }

    function test_tabs() {
        const state = testBackend.signIn("home_phone")
        verify(state !== null)
        waitFor(state.createServerFrom("Guild"))
        const space = state.serverId
        const general = state.channelId
        state.selectHome()

        const screen = createTemporaryObject(homeComponent, testCase, { state: state, width: 400, height: 800 })
        verify(screen !== null)
        tryVerify(function() { return findChild(screen, "phoneTabBar") !== null })
        // The bar's row has laid its tabs out once a frame is drawn.
        waitForRendering(screen)
        verify(findChild(screen, "navSidebar") === null)
        tryVerify(function() { return shown(screen, "homeInbox") })
        verify(findChild(screen, "tabHome").selected)

        // Messages: out of home, the conversation list.
        mouseClick(findChild(screen, "tabMessages"))
        tryVerify(function() { return shown(screen, "conversationList") })
        verify(!state.homeOpen)
        verify(findChild(screen, "tabMessages").selected)

        // Spaces: the page with one card; the card expands into channels.
        mouseClick(findChild(screen, "tabSpaces"))
        tryVerify(function() { return shown(screen, "spacesPage") })
        const card = findChild(screen, "spaceCardRow_" + space)
        verify(card !== null)
        verify(findChild(screen, "spaceChannels_" + space) === null)
        mouseClick(card)
        tryCompare(state, "serverId", space)
        tryVerify(function() { return shown(screen, "spaceChannels_" + space) })
        const list = findChild(screen, "spaceChannels_" + space)
        const cardItem = findChild(screen, "spaceCard_" + space)
        tryVerify(function() { return cardItem.height >= 64 + list.implicitHeight })
        verify(shown(screen, "spaceMenuButton"))

        // A channel opens the chat as a full page; closing it brings the
        // tabs back on Spaces, the space still open.
        mouseClick(findChild(screen, "channelRow_" + general))
        tryCompare(state, "chatOpen", true)
        tryVerify(function() { return shown(screen, "chatPane") })
        verify(!shown(screen, "phoneTabBar"))
        state.closeChat()
        tryVerify(function() { return shown(screen, "phoneTabBar") })
        // The closed chat page keeps no pane built behind the tabs.
        tryVerify(function() { return findChild(screen, "chatPane") === null })
        compare(state.serverId, space)
        verify(findChild(screen, "tabSpaces").selected)

        // Moments and You.
        mouseClick(findChild(screen, "tabMoments"))
        tryVerify(function() { return shown(screen, "momentsPage") })
        mouseClick(findChild(screen, "tabYou"))
        tryVerify(function() { return shown(screen, "youPage") })
        compare(state.serverId, space)

        // Home again: home is selected and the space is not.
        mouseClick(findChild(screen, "tabHome"))
        tryCompare(state, "homeOpen", true)
        compare(state.serverId, null)
        tryVerify(function() { return shown(screen, "homeInbox") })
    }

    function test_homeOpenKeepsTheTabs() {
        const state = testBackend.signIn("home_phone")
        state.selectHome()
        const screen = createTemporaryObject(homeComponent, testCase, { state: state, width: 400, height: 800 })
        tryVerify(function() { return shown(screen, "phoneTabBar") })
        // A chat that is open while home is open does not take the screen.
        state.selectFriends()
        tryVerify(function() { return shown(screen, "chatPane") })
        state.selectHome()
        tryVerify(function() { return shown(screen, "phoneTabBar") })
        verify(!shown(screen, "chatPane"))
    }
}
