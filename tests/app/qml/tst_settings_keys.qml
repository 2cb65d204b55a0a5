import QtQuick
import QtQuick.Controls
import QtTest
import App

// Key backup on real sessions against the development server: the first
// device turns backup on in "Backup & devices" and sees the code once; a
// second device of the account lands on the keys screen, refuses a wrong
// code, takes the right one and reads a direct message sent before it
// signed in. Then the setup flow end to end on that device.
TestCase {
    id: testCase
    name: "SettingsKeys"
    when: windowShown
    width: 1000
    height: 700
    visible: true

    Component {
        id: toastComponent
        ToastHost {}
    }
    Component {
        id: keysComponent
        KeysScreen {}
    }
    Component {
        id: setupComponent
        SetupFlow {}
    }

    function init() {
        Ui.toastHost = createTemporaryObject(toastComponent, testCase.Window.window.contentItem)
    }

    function shownChild(parentItem, objectName) {
        let item = null
        tryVerify(function() {
            item = findChild(parentItem, objectName)
            return item !== null && item.visible && item.enabled
        }, 20000, objectName + " is not there")
        return item
    }
    function click(parentItem, objectName) {
        mouseClick(shownChild(parentItem, objectName))
    }

    function test_backupOnOneDeviceRestoresAnother() {
        const first = testBackend.signInDevice("keys_erin", "erin-1")
        const peer = testBackend.signIn("keys_frank")
        verify(first !== null && peer !== null)
        verify(testBackend.sendDm("keys_frank", first.myId, "before the second device"))

        // Backup on: the code shows once, "Done" only once ticked.
        const backup = Screens.showBackupSettings(testCase, first)
        tryCompare(backup, "opened", true)
        tryCompare(findChild(Overlay.overlay, "backupStatus"), "text", "Backup is off", 20000)
        click(Overlay.overlay, "backupTurnOn")
        const codeText = shownChild(Overlay.overlay, "recoveryCodeText")
        const code = codeText.text
        verify(/^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){5}$/.test(code), code)
        verify(first.hasBackup === true)
        const done = findChild(Overlay.overlay, "recoveryCodeDone")
        verify(!done.enabled)
        // A press outside does not close it.
        mouseClick(testCase, 5, 5)
        verify(findChild(Overlay.overlay, "recoveryCodeText") !== null)
        click(Overlay.overlay, "recoveryCodeSaved")
        tryCompare(done, "enabled", true)
        mouseClick(done)
        tryVerify(function() { const t = findChild(Overlay.overlay, "recoveryCodeText"); return t === null || !t.visible })

        // The second device lacks the keys; its screen asks for the code.
        const second = testBackend.signInDevice("keys_erin", "erin-2")
        verify(second !== null)
        tryVerify(function() { return second.keysPresent === false }, 20000)
        const screen = createTemporaryObject(keysComponent, testCase, {
            state: second, signOut: function() {}, width: 1000, height: 700 })
        tryCompare(findChild(screen, "keysTitle"), "text", "Unlock your messages", 20000)
        const field = shownChild(screen, "recoveryCodeField")

        let wrong = code.replace(/^./, code[0] === "A" ? "B" : "A")
        field.text = wrong
        click(screen, "keysUnlockButton")
        tryVerify(function() { return findChild(screen, "keysError").text.length > 0 }, 30000)
        verify(second.keysPresent === false)

        // Typed in lower case with blanks: the core takes it.
        field.text = " " + code.toLowerCase().replace(/-/g, " ") + " "
        click(screen, "keysUnlockButton")
        tryVerify(function() { return second.keysPresent === true }, 30000)
        tryVerify(function() {
            return testBackend.dmTexts("erin-2", peer.myId).join("\n").indexOf("before the second device") >= 0
        }, 30000, "the earlier message opens on the second device")
    }

    function test_setupFlowEndToEnd() {
        const state = testBackend.signIn("setup_gina")
        const other = testBackend.signIn("setup_hal")
        verify(state !== null && other !== null)
        let finished = 0
        const flow = createTemporaryObject(setupComponent, testCase, {
            state: state, done: function() { finished++ }, width: 900, height: 700 })
        verify(!findChild(flow, "setupBackButton").visible)
        compare(findChild(flow, "setupNextButton").text, "Next")

        // A theme card stores the theme.
        click(flow, "themeCard_Ocean")
        tryVerify(function() { return findChild(flow, "themeCard_Ocean").selected })
        click(flow, "themeCard_Airy Dark")

        click(flow, "setupNextButton")
        tryCompare(findChild(flow, "setupPages"), "currentIndex", 1)
        // Back returns a page, Next moves on again.
        click(flow, "setupBackButton")
        tryCompare(findChild(flow, "setupPages"), "currentIndex", 0)
        click(flow, "setupNextButton")
        tryCompare(findChild(flow, "setupPages"), "currentIndex", 1)
        tryCompare(findChild(flow, "setupProfileName"), "text", "setup_gina")
        verify(findChild(flow, "setupBackButton").visible)
        click(flow, "setupNextButton")
        tryCompare(findChild(flow, "setupBackupTile"), "text", "Turn on backup")
        click(flow, "setupNextButton")
        compare(findChild(flow, "setupNextButton").text, "Let's go")
        const pages = findChild(flow, "setupPages")
        tryVerify(function() { return pages.currentIndex === 3 && Math.abs(pages.contentX - 3 * pages.width) < 1 })

        // Spaces only: nothing at all.
        const friend = shownChild(flow, "setupFriendField")
        friend.text = "   "
        click(flow, "setupAddFriend")
        compare(findChild(flow, "setupFriendMessage").text, "")
        friend.text = "setup_gina"
        click(flow, "setupAddFriend")
        tryCompare(findChild(flow, "setupFriendMessage"), "text", "That's you!", 20000)
        compare(friend.text, "setup_gina", "a failed add keeps the text")
        friend.text = "@Setup_Hal"
        click(flow, "setupAddFriend")
        tryCompare(findChild(flow, "setupFriendMessage"), "text", "Friend request sent to @Setup_Hal", 20000)
        compare(friend.text, "")

        click(flow, "setupNextButton")
        compare(finished, 1)
    }
}
