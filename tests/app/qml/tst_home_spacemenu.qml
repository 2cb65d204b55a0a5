import QtQuick
import QtTest
import App

// The space menu of the owner and of a plain member, and leaving a space
// through it, on real states.
TestCase {
    id: testCase
    name: "HomeSpaceMenu"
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
        let value
        call.succeeded.connect(function(v) { value = v; done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
        return value
    }

    function openMenu(screen) {
        waitForRendering(screen)
        const button = findChild(screen, "spaceMenuOpen")
        verify(button !== null)
        mouseClick(button)
        const menu = findChild(screen, "spaceMenuButton").menu
        tryVerify(function() { return menu.opened })
        // The entries are placed once the menu has been drawn.
        waitForRendering(menu.contentItem)
        return menu.contentItem
    }

    function entries(menu) {
        const out = []
        for (const value of ["invite", "settings", "channel", "divider", "leaderboard", "profile", "mute", "leave"])
            if (findChild(menu, "spaceMenu_" + value) !== null)
                out.push(value)
        return out
    }

    function test_ownerAndMember() {
        const owner = testBackend.signIn("home_owner")
        const member = testBackend.signIn("home_member")
        waitFor(owner.createServerFrom("Club"))
        const space = owner.serverId
        const code = testBackend.invite("home_owner", space)
        verify(code !== "")
        waitFor(member.joinServerFrom(code))
        compare(member.serverId, space)

        const ownerScreen = createTemporaryObject(homeComponent, testCase, { state: owner, width: 1280, height: 800 })
        let menu = openMenu(ownerScreen)
        compare(entries(menu), ["invite", "settings", "channel", "divider", "leaderboard", "profile", "mute"])
        compare(findChild(menu, "spaceMenu_mute").label, "Mute")
        findChild(ownerScreen, "spaceMenuButton").menu.close()
        ownerScreen.destroy()

        const screen = createTemporaryObject(homeComponent, testCase, { state: member, width: 1280, height: 800 })
        menu = openMenu(screen)
        // Everyone may invite in a new space; nothing else beyond the four.
        compare(entries(menu), ["invite", "leaderboard", "profile", "mute", "leave"])

        // Mute, and the next opening offers Unmute.
        mouseClick(findChild(menu, "spaceMenu_mute"))
        tryVerify(function() { return !findChild(screen, "spaceMenuButton").menu.visible })
        menu = openMenu(screen)
        tryVerify(function() { return findChild(menu, "spaceMenu_mute").label === "Unmute" })
        mouseClick(findChild(menu, "spaceMenu_mute"))
        tryVerify(function() { return !findChild(screen, "spaceMenuButton").menu.visible })

        // Leave: "Cancel" changes nothing; "Leave" leaves and selects none.
        menu = openMenu(screen)
        mouseClick(findChild(menu, "spaceMenu_leave"))
        let dialog = null
        tryVerify(function() { dialog = findChild(testCase.Window.window.contentItem, "leaveServerDialog"); return dialog !== null && dialog.opened })
        compare(findChild(dialog, "leaveServerText").text, "You won't be able to read its channels unless someone invites you back.")
        mouseClick(findChild(dialog, "leaveServerCancel"))
        tryVerify(function() { return findChild(testCase.Window.window.contentItem, "leaveServerDialog") === null })
        compare(member.serverId, space)

        menu = openMenu(screen)
        mouseClick(findChild(menu, "spaceMenu_leave"))
        tryVerify(function() { dialog = findChild(testCase.Window.window.contentItem, "leaveServerDialog"); return dialog !== null && dialog.opened })
        mouseClick(findChild(dialog, "leaveServerConfirm"))
        tryCompare(member, "serverId", null, 20000)
        tryVerify(function() { return findChild(screen, "spaceRow_" + space) === null })
    }
}
