import QtQuick
import QtTest
import App

// The root screen on a folder of its own against the development server:
// a test account made through the login screen, a fresh root that restores
// it, sign-out, and the failure page of a restore that cannot connect.
TestCase {
    id: testCase
    name: "RootSession"
    when: windowShown
    width: 1000
    height: 700

    Component {
        id: rootComponent
        MessengerRoot {}
    }
    Component {
        id: toastComponent
        ToastHost {}
    }

    function init() {
        Ui.toastHost = createTemporaryObject(toastComponent, testCase.Window.window.contentItem)
    }

    // The test case itself is not shown: the root goes on the window's
    // content, where it is drawn and takes clicks.
    function mountRoot(name) {
        const root = createTemporaryObject(rootComponent, testCase.Window.window.contentItem, {
            services: testBackend.rootServices(name), width: 1000, height: 700 })
        verify(root !== null, "the root could not be made")
        // The window's state decides the app's lifecycle.
        compare(root.controller.window, testCase.Window.window)
        return root
    }

    function find(root, objectName) {
        return findChild(root, objectName)
    }

    function click(root, objectName) {
        let item = null
        tryVerify(function() { item = find(root, objectName); return item !== null && item.visible && item.enabled },
                  10000, objectName + " is not there")
        mouseClick(item)
    }

    // Signs a new test account in through the login screen: server settings,
    // the development server's address, the test user name, "Create".
    function signInThroughLogin(root, typedName) {
        tryCompare(root.controller, "page", "login", 10000)
        click(root, "serverSettingsButton")
        const address = find(root, "serverAddressField")
        verify(address !== null)
        address.field.text = testBackend.httpAddress
        address.accepted()
        tryVerify(function() { const t = find(root, "testAccount"); return t !== null && t.visible },
                  10000, "the server offers no test account")
        find(root, "testUserField").field.text = typedName
        click(root, "createTestAccountButton")
        tryCompare(root.controller, "page", "signedIn", 30000)
    }

    function destroyRoot(root) {
        root.destroy()
        wait(0)
    }

    function test_signInRestoreAndSignOut() {
        let root = mountRoot("root_alice")
        signInThroughLogin(root, "  Root_Alice ")
        const state = root.controller.state
        compare(state.me.username, "root_alice", "the handle is trimmed and in lower case")
        compare(state.address, testBackend.httpAddress)
        // First run: the setup stands before the home screen.
        compare(root.controller.view, "setup")
        click(root, "setupSkipButton")
        tryCompare(root.controller, "view", "home")
        tryVerify(function() { return find(root, "homeScreen") !== null })
        let files = testBackend.rootFiles("root_alice")
        verify(files.indexOf("session.bin") >= 0, "saved: " + files)
        verify(files.indexOf("server_url.txt") >= 0, "saved: " + files)

        // Quit and start again on the same folder: the session comes back
        // without the login screen.
        destroyRoot(root)
        root = mountRoot("root_alice")
        const pages = []
        root.controller.routeChanged.connect(function() { pages.push(root.controller.page) })
        tryCompare(root.controller, "page", "signedIn", 30000)
        verify(pages.indexOf("login") < 0, "pages seen: " + pages)
        compare(root.controller.view, "home")
        // The home screen shows before the server has answered; the
        // profile fills in behind it.
        tryVerify(function() {
            const me = root.controller.state.me
            return me !== null && me.username === "root_alice"
        }, 30000)
        tryVerify(function() { return find(root, "homeScreen") !== null })

        // A theme change builds the screens afresh; the session stays.
        const shownBefore = find(root, "homeScreen")
        const stateBefore = root.controller.state
        verify(testBackend.setRootSetting("root_alice", "theme", "\"Airy\""))
        tryVerify(function() { const h = find(root, "homeScreen"); return h !== null && h !== shownBefore })
        compare(root.controller.state, stateBefore)
        // The palette is the process's: the other tests expect the default.
        verify(testBackend.setRootSetting("root_alice", "theme", "\"Airy Dark\""))
        // The text scale reaches every screen: the rail's labels grow with it.
        const homeLabel = find(root, "navHome_label")
        verify(homeLabel !== null)
        const plainSize = homeLabel.font.pixelSize
        verify(testBackend.setRootSetting("root_alice", "textScale", "1.5"))
        tryCompare(AppFrame, "textScale", 1.5)
        tryVerify(function() { const l = find(root, "navHome_label"); return l !== null && l.font.pixelSize === Math.floor(plainSize * 1.5) })
        verify(testBackend.setRootSetting("root_alice", "textScale", "1"))

        // Sign-out through the state, as the confirmation does.
        root.controller.state.requestSignOut()
        tryCompare(root.controller, "page", "login", 20000)
        compare(root.controller.state, null)
        files = testBackend.rootFiles("root_alice")
        for (const gone of ["session.bin", "session.prev.bin", "server_url.txt", "selection.json"])
            verify(files.indexOf(gone) < 0, gone + " is still there: " + files)
        verify(files.indexOf("prefs.json") >= 0, "prefs.json is gone: " + files)
        verify(testBackend.rootHasSecret("root_alice", "messenger_storage_key"))

        // And the next start shows the login screen.
        destroyRoot(root)
        root = mountRoot("root_alice")
        tryCompare(root.controller, "page", "login", 10000)
    }

    function test_failedRestoreOffersTryAgain() {
        let root = mountRoot("root_bob")
        signInThroughLogin(root, "root_bob")
        destroyRoot(root)

        // The saved server cannot be reached.
        verify(testBackend.writeRootFile("root_bob", "server_url.txt", "http://127.0.0.1:1"))
        root = mountRoot("root_bob")
        tryCompare(root.controller, "page", "failed", 20000)
        compare(find(root, "failureTitle").text, "Can't connect to Veyra")
        verify(find(root, "failureMessage").text !== "")
        verify(find(root, "tryAgainButton").visible)
        verify(find(root, "failureSignOutButton").visible)
        verify(!find(root, "signInAgainButton").visible)
        tryVerify(function() { return testBackend.rootFiles("root_bob").indexOf("last_error.txt") >= 0 })

        // "Try again" repeats every step, the server lookup included.
        verify(testBackend.writeRootFile("root_bob", "server_url.txt", testBackend.httpAddress))
        click(root, "tryAgainButton")
        tryCompare(root.controller, "page", "signedIn", 30000)
    }

    function test_keysNoLongerOpenLeaveOnlySignInAgain() {
        let root = mountRoot("root_carol")
        signInThroughLogin(root, "root_carol")
        destroyRoot(root)

        // Another storage key: neither session file opens with it.
        verify(testBackend.setRootSecret("root_carol", "messenger_storage_key",
                                         Qt.btoa("0123456789abcdef0123456789abcdef")))
        root = mountRoot("root_carol")
        tryCompare(root.controller, "page", "failed", 20000)
        verify(root.controller.keysBroken)
        const text = find(root, "failureMessage").text
        verify(text.indexOf("Your saved sign-in on this device couldn't be opened.") === 0, text)
        verify(find(root, "signInAgainButton").visible)
        verify(!find(root, "tryAgainButton").visible)
        verify(!find(root, "failureSignOutButton").visible)

        // "Sign in again" forgets the session; the login screen takes the
        // text once for its notice.
        click(root, "signInAgainButton")
        tryCompare(root.controller, "page", "login", 20000)
        tryCompare(root.controller, "message", "")
        verify(testBackend.rootFiles("root_carol").indexOf("session.bin") < 0)
    }

    function test_loginShowsTheSignInError() {
        const root = mountRoot("root_nobody")
        tryCompare(root.controller, "page", "login", 10000)
        click(root, "serverSettingsButton")
        const address = find(root, "serverAddressField")
        address.field.text = "http://127.0.0.1:1"
        address.accepted()
        const screen = find(root, "loginScreen")
        tryVerify(function() { return !screen.login.offerKnown }, 20000)
        // An unknown offer leaves the browser sign-in on and hides the test
        // account; the sign-in then reports its own failure.
        verify(!find(root, "testAccount").visible)
        click(root, "orvekSignInButton")
        tryVerify(function() { return find(root, "loginError").visible }, 20000)
        verify(find(root, "loginError").text !== "")
        compare(screen.login.busy, false)
        compare(address.field.text, "http://127.0.0.1:1", "the field stays as typed")
    }
}
