import QtQuick
import QtTest
import App

// What a screen reader and the keyboard reach of the signed-in home, its
// menus and dialogs, and the sign-in page: every control shown is in the
// accessibility tree with a control's role, a name and a press that works;
// a message row says who wrote what and when; a press through the tree
// opens a channel; Tab goes through the window in reading order and out of
// the composer.
TestCase {
    id: testCase
    name: "Accessibility"
    when: windowShown
    visible: true
    width: 1280
    height: 800

    property var owner: null
    property var space: null
    property var general: null
    property var second: null

    Component {
        id: homeComponent
        HomeScreen {}
    }
    Component {
        id: rootComponent
        MessengerRoot {}
    }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }

    // The first shown item under `item` (depth first) that passes `test`.
    function findWhere(item, test) {
        if (!item)
            return null
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (test(child))
                return child
            const inner = findWhere(child, test)
            if (inner)
                return inner
        }
        return null
    }

    // Every control of the window is reachable through the tree.
    function reachable(item, what) {
        waitForRendering(item)
        const faults = testAccess.unreachableControls(item)
        compare(faults.length, 0, what + ":\n" + faults.join("\n"))
    }

    function initTestCase() {
        testAccess.activate()
        owner = testBackend.signIn("a11y_owner")
        verify(owner !== null)
        waitFor(owner.createServerFrom("Guild"))
        space = owner.serverId
        general = owner.channelId
        waitFor(owner.createChannelFrom("second", {}))
        second = owner.channelId
        waitFor(owner.sendRawFrom("hello there", general, undefined))
        waitFor(owner.selectServerFrom(space, general))
    }

    // Each case starts in the space's first channel.
    function init() {
        waitFor(owner.selectServerFrom(space, general))
    }

    function openHome() {
        const screen = createTemporaryObject(homeComponent, testCase, { state: owner, width: 1280, height: 800 })
        verify(screen !== null)
        tryVerify(function() { return findChild(screen, "channelTile_" + second) !== null })
        tryVerify(function() { const f = findChild(screen, "composerField"); return f !== null && f.visible })
        tryVerify(function() { const c = findChild(screen, "memberColumn"); return c !== null && c.visible })
        let row = null
        tryVerify(function() {
            row = findWhere(screen, function(i) { return i.objectName.indexOf("messageRow_") === 0 && i.visible })
            return row !== null
        }, 20000)
        // The list has opened out under its space.
        const tree = findChild(screen, "spaceTree_" + space)
        const list = findChild(screen, "spaceChannels_" + space)
        tryVerify(function() { return tree.height >= 44 + list.implicitHeight })
        waitForRendering(screen)
        return screen
    }

    function test_homeThroughTheTree() {
        const screen = openHome()
        reachable(screen, "the home")

        // A message row says who wrote it, when, and what.
        const row = findWhere(screen, function(i) { return i.objectName.indexOf("messageRow_") === 0 && i.visible })
        const node = testAccess.node(row)
        compare(node.role, "ListItem")
        verify(node.inTree)
        verify(node.name.indexOf("a11y_owner") >= 0, node.name)
        verify(row.r.time.length > 0)
        verify(node.name.indexOf(row.r.time) >= 0, node.name)
        verify(node.description.indexOf("hello there") >= 0, node.description)

        // Text fields are named by their label or hint.
        const field = findChild(screen, "composerField")
        const fieldNode = testAccess.node(field)
        compare(fieldNode.role, "EditableText")
        verify(fieldNode.name.length > 0)

        // A press through the tree opens a channel.
        const tile = findChild(screen, "channelTile_" + second)
        verify(testAccess.node(tile).inTree)
        verify(testAccess.press(tile))
        tryCompare(owner, "channelId", second)
        verify(testAccess.press(findChild(screen, "channelTile_" + general)))
        tryCompare(owner, "channelId", general)
    }

    function test_tabOrder() {
        const screen = openHome()
        const field = findChild(screen, "composerField")

        // Tab leaves the composer, puts no tab into it, and Shift+Tab comes
        // back.
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        keyClick(Qt.Key_Tab)
        tryVerify(function() { return !field.activeFocus })
        compare(field.text, "")
        verify(testCase.Window.activeFocusItem !== null)
        keyClick(Qt.Key_Backtab)
        tryVerify(function() { return field.activeFocus })
        compare(field.text, "")

        // From the rail's first entry Tab reaches the rail, the channels
        // and then the composer, in that order.
        const marks = ["navHome", "spaceRow_" + space, "channelTile_" + second, "composerField"]
        findChild(screen, "navHome").forceActiveFocus()
        const seen = ["navHome"]
        for (let i = 0; i < 300 && seen.indexOf("composerField") < 0; ++i) {
            keyClick(Qt.Key_Tab)
            const focused = testCase.Window.activeFocusItem
            verify(focused !== null)
            if (focused.objectName.length > 0 && seen.indexOf(focused.objectName) < 0)
                seen.push(focused.objectName)
        }
        let last = -1
        for (const mark of marks) {
            const at = seen.indexOf(mark)
            verify(at > last, mark + " in " + seen.join(" "))
            last = at
        }
    }

    // The menus and dialogs of the home, each opened by its button.
    function test_menusAndDialogs() {
        const screen = openHome()
        const overlay = testCase.Window.window.contentItem
        const cases = [
            { button: "spaceMenuOpen", open: "spaceMenu", within: "navSidebar", menu: true },
            { button: "composerPlus", open: "plusMenu" },
            { button: "meMenuButton", open: "meMenuPopup" },
            { button: "pinsButton", open: "pinsDialog", click: true },
            { button: "searchButton", open: "searchDialog", click: true },
            { button: "railAddSpace", open: "addServerDialog" },
        ]
        for (const c of cases) {
            const button = findChild(c.within ? findChild(screen, c.within) : screen, c.button)
            verify(button !== null, c.button)
            // Our own controls press through the tree; Qt's buttons press
            // through it once the platform reports a reader (offscreen
            // never does), so they are clicked.
            if (c.click)
                mouseClick(button)
            else
                verify(testAccess.press(button), c.button)
            let popup = null
            // The space menu is its button's own popup.
            tryVerify(function() {
                popup = c.menu ? button.parent.menu : findChild(overlay, c.open)
                return popup !== null && popup.opened
            }, 5000, c.open)
            reachable(screen, c.open)
            popup.close()
            tryVerify(function() { return !popup.visible })
        }
    }

    // The home's inbox in the wide layout, and the phone layout's tabs
    // (home, messages, spaces, moments, you), each opened through the tree.
    function test_inboxAndPhoneTabs() {
        owner.selectHome()
        const screen = createTemporaryObject(homeComponent, testCase, { state: owner, width: 1280, height: 800 })
        tryVerify(function() { const i = findChild(screen, "homeInbox"); return i !== null && i.visible })
        reachable(screen, "the inbox")
        screen.width = 420
        tryVerify(function() { const b = findChild(screen, "phoneTabBar"); return b !== null && b.visible })
        for (const tab of ["tabHome", "tabMessages", "tabSpaces", "tabMoments", "tabYou"]) {
            const button = findChild(screen, tab)
            verify(testAccess.press(button), tab)
            tryVerify(function() { return button.selected }, 5000, tab)
            reachable(screen, tab)
        }
        tryVerify(function() { const p = findChild(screen, "youPage"); return p !== null && p.visible })
    }

    // The sign-in page of a root on a fresh folder, with its server
    // settings open.
    function test_signInPage() {
        const root = createTemporaryObject(rootComponent, testCase, {
            services: testBackend.rootServices("a11y_root"), width: 1000, height: 700 })
        verify(root !== null)
        tryCompare(root.controller, "page", "login", 10000)
        reachable(root, "the sign-in page")
        mouseClick(findChild(root, "serverSettingsButton"))
        tryVerify(function() { const f = findChild(root, "serverAddressField"); return f !== null && f.visible })
        reachable(root, "the server settings")
        const address = findChild(root, "serverAddressField")
        compare(testAccess.node(address.field).role, "EditableText")
        verify(testAccess.node(address.field).name.length > 0)
    }
}
