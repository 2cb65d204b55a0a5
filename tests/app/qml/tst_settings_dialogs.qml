import QtQuick
import QtQuick.Controls
import QtTest
import App

// The activity, tray and notification dialogs on a real signed-in state:
// each switch shows and stores its setting at once.
TestCase {
    id: testCase
    name: "SettingsDialogs"
    when: windowShown
    width: 1000
    height: 700
    visible: true

    Item { id: view; anchors.fill: parent }

    function shownChild(parentItem, objectName) {
        let item = null
        tryVerify(function() {
            item = findChild(parentItem, objectName)
            return item !== null && item.visible && item.enabled
        }, 10000, objectName + " is not there")
        return item
    }
    function click(parentItem, objectName) {
        const item = shownChild(parentItem, objectName)
        if (item.parent)
            waitForItemPolished(item.parent)
        mouseClick(item)
    }

    function test_activitySwitches() {
        const state = testBackend.signIn("dialogs_jo")
        verify(state !== null)
        const dialog = Screens.showActivitySettings(view, state)
        tryCompare(dialog, "opened", true)
        const overlay = Overlay.overlay
        compare(shownChild(overlay, "activityStatusText").text, "Nothing playing right now.")
        // Games and music are shared by default, videos are not.
        verify(findChild(overlay, "activityGamesSwitch").checked)
        verify(findChild(overlay, "activityMusicSwitch").checked)
        verify(!findChild(overlay, "activityVideosSwitch").checked)
        click(overlay, "activityVideosSwitch")
        tryVerify(function() { return findChild(overlay, "activityVideosSwitch").checked })
        click(overlay, "activityGamesSwitch")
        tryVerify(function() { return !findChild(overlay, "activityGamesSwitch").checked })
        click(overlay, "activityDone")
        tryCompare(dialog, "visible", false)

        // A new dialog reads what was stored.
        const again = Screens.showActivitySettings(view, state)
        tryCompare(again, "opened", true)
        verify(findChild(overlay, "activityVideosSwitch").checked)
        verify(!findChild(overlay, "activityGamesSwitch").checked)
        click(overlay, "activityGamesSwitch")
        tryVerify(function() { return findChild(overlay, "activityGamesSwitch").checked })
        again.close()
    }

    function test_trayAndNotifications() {
        const state = testBackend.signIn("dialogs_kim")
        const dialog = Screens.showDesktopSettings(view, state)
        tryCompare(dialog, "opened", true)
        const overlay = Overlay.overlay
        verify(shownChild(overlay, "desktopTraySwitch").checked, "on by default")
        click(overlay, "desktopTraySwitch")
        tryVerify(function() { return !findChild(overlay, "desktopTraySwitch").checked })
        click(overlay, "desktopDone")
        tryCompare(dialog, "visible", false)
        const again = Screens.showDesktopSettings(view, state)
        tryCompare(again, "opened", true)
        verify(!findChild(overlay, "desktopTraySwitch").checked)
        click(overlay, "desktopTraySwitch")
        tryVerify(function() { return findChild(overlay, "desktopTraySwitch").checked })
        again.close()

        const push = Screens.showPushSettings(view, state)
        tryCompare(push, "opened", true)
        click(overlay, "pushOk")
        tryCompare(push, "visible", false)
    }
}
