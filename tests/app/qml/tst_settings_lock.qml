import QtQuick
import QtQuick.Controls
import QtTest
import App

// The app lock on a real root against the development server: turned on in
// the "App lock" dialog, a new root (a restart) shows the lock page, the
// PIN opens it, five wrong PINs start a wait that a further restart keeps,
// and "Forgot PIN?" turns the lock off and signs out.
TestCase {
    id: testCase
    name: "SettingsLock"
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

    function mountRoot(name) {
        const root = createTemporaryObject(rootComponent, testCase.Window.window.contentItem, {
            services: testBackend.rootServices(name), width: 1000, height: 700 })
        verify(root !== null, "the root could not be made")
        return root
    }

    function shownChild(parentItem, objectName) {
        let item = null
        tryVerify(function() {
            item = findChild(parentItem, objectName)
            return item !== null && item.visible && item.enabled
        }, 15000, objectName + " is not there")
        return item
    }

    function click(parentItem, objectName) {
        mouseClick(shownChild(parentItem, objectName))
    }

    function signInThroughLogin(root, handle) {
        tryCompare(root.controller, "page", "login", 10000)
        click(root, "serverSettingsButton")
        const address = findChild(root, "serverAddressField")
        address.field.text = testBackend.httpAddress
        address.accepted()
        tryVerify(function() { const t = findChild(root, "testAccount"); return t !== null && t.visible },
                  10000, "the server offers no test account")
        findChild(root, "testUserField").field.text = handle
        click(root, "createTestAccountButton")
        tryCompare(root.controller, "page", "signedIn", 30000)
    }

    // Types a PIN into the open PIN prompt and presses "OK".
    function answerPin(pin) {
        const field = shownChild(Overlay.overlay, "pinDialogField")
        tryVerify(function() { return field.activeFocus })
        field.text = pin
        const dialog = field.parent
        click(Overlay.overlay, "pinDialogOk")
        // Emptied as it closes: no PIN stays in a field.
        compare(field.text, "")
        tryVerify(function() { return findChild(Overlay.overlay, "pinDialogField") !== field || !field.visible })
    }

    function tryPin(root, pin) {
        const field = shownChild(root, "lockPinField")
        field.text = pin
        const gate = findChild(root, "lockGate").model
        click(root, "unlockButton")
        tryCompare(gate, "busy", false, 30000)
    }

    function test_lockOnRestartUnlockAndBackoff() {
        testBackend.rootServices("lock_dan")
        verify(testBackend.setRootSetting("lock_dan", "setupDone", "true"))
        let root = mountRoot("lock_dan")
        signInThroughLogin(root, "lock_dan")
        tryCompare(root.controller, "view", "home")

        // Turned on in the dialog: a PIN under 4 digits is refused first.
        let dialog = Screens.showAppLockSettings(root, root.controller.state)
        tryCompare(dialog, "opened", true)
        verify(!findChild(Overlay.overlay, "lockAfter_60").visible)
        click(Overlay.overlay, "appLockTurnOn")
        answerPin("123")
        verify(!testBackend.rootHasSecret("lock_dan", "ovc_pin_hash"))
        click(Overlay.overlay, "appLockTurnOn")
        answerPin("2580")
        answerPin("2580")
        tryVerify(function() { return findChild(Overlay.overlay, "lockAfter_60").visible }, 30000)
        verify(testBackend.rootHasSecret("lock_dan", "ovc_pin_salt"))
        verify(testBackend.rootHasSecret("lock_dan", "ovc_pin_hash"))
        verify(findChild(Overlay.overlay, "lockAfter_60").chosen, "one minute by default")
        click(Overlay.overlay, "lockAfter_300")
        tryVerify(function() { return findChild(Overlay.overlay, "lockAfter_300").chosen })
        // The running gate is not locked by turning the lock on.
        verify(findChild(root, "lockPage") === null)
        click(Overlay.overlay, "appLockClose")

        // A restart shows the lock page; the PIN opens it.
        root.destroy()
        wait(0)
        root = mountRoot("lock_dan")
        tryCompare(root.controller, "page", "signedIn", 30000)
        shownChild(root, "lockPage")
        verify(!findChild(root, "lockGateContent").visible, "the home screen is hidden while locked")
        tryPin(root, "2580")
        tryVerify(function() { return findChild(root, "lockPage") === null })

        // Five wrong PINs start the wait; a restart keeps it.
        root.destroy()
        wait(0)
        root = mountRoot("lock_dan")
        tryCompare(root.controller, "page", "signedIn", 30000)
        shownChild(root, "lockPage")
        for (let i = 0; i < 4; ++i) {
            tryPin(root, "0000")
            compare(findChild(root, "lockError").text, "Wrong PIN")
            compare(findChild(root, "lockPinField").text, "", "a wrong PIN empties the field")
        }
        tryPin(root, "0000")
        compare(findChild(root, "lockError").text, "Too many tries. Wait 30 seconds.")
        root.destroy()
        wait(0)
        root = mountRoot("lock_dan")
        tryCompare(root.controller, "page", "signedIn", 30000)
        tryPin(root, "2580")
        verify(findChild(root, "lockError").text.indexOf("Too many tries. Wait ") === 0,
               findChild(root, "lockError").text)
        verify(findChild(root, "lockPage") !== null, "the right PIN waits too")
        compare(findChild(root, "lockPinField").text, "2580", "the field keeps its text")

        // "Forgot PIN?" turns the lock off and signs out.
        click(root, "forgotPinButton")
        click(Overlay.overlay, "confirmAction")
        tryCompare(root.controller, "page", "login", 30000)
        verify(!testBackend.rootHasSecret("lock_dan", "ovc_pin_hash"))
        verify(testBackend.rootHasSecret("lock_dan", "ovc_pin_salt"))
        verify(!testBackend.rootHasSecret("lock_dan", "ovc_pin_backoff"))
    }
}
