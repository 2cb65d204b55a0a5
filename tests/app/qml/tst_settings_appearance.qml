import QtQuick
import QtQuick.Controls
import QtTest
import App

// "Appearance & mods" on a real signed-in state: a theme card and an
// accent swatch are chosen at once; a mod written in the editor is checked
// on every change, saved as a tile with its summary, hides a matching
// incoming message, adds its theme while it is on, and is deleted again.
TestCase {
    id: testCase
    name: "SettingsAppearance"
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
    // Clicks a control once its positioner has placed it inside the window.
    function click(parentItem, objectName) {
        const item = shownChild(parentItem, objectName)
        if (item.parent)
            waitForItemPolished(item.parent)
        tryVerify(function() {
            const at = item.mapToItem(null, item.width / 2, item.height / 2)
            return at.x >= 0 && at.y >= 0 && at.x < testCase.Window.window.width && at.y < testCase.Window.window.height
        }, 5000, objectName + " is outside the window")
        mouseClick(item)
    }

    function test_themesAccentsAndMods() {
        const state = testBackend.signIn("look_ivy")
        verify(state !== null)
        const page = Screens.showAppearance(view, state)
        tryCompare(page, "opened", true)
        const overlay = Overlay.overlay

        click(overlay, "themeCard_Forest")
        tryVerify(function() { return findChild(overlay, "themeCard_Forest").selected })
        verify(!findChild(overlay, "themeCard_Airy Dark").selected)
        click(overlay, "accentSwatch_3")
        tryVerify(function() { return findChild(overlay, "accentSwatch_3").selected })
        verify(!findChild(overlay, "accentSwatch_0").selected)
        click(overlay, "accentSwatch_0")
        tryVerify(function() { return findChild(overlay, "accentSwatch_0").selected })
        compare(findChild(overlay, "textScaleLabel").text, "100%")
        click(overlay, "themeCard_Airy Dark")

        // The mods tab: none yet; a new mod starts from the example.
        click(overlay, "appearanceTab_Mods")
        shownChild(overlay, "noModsText")
        click(overlay, "newModButton")
        const editorText = shownChild(overlay, "modEditorText")
        compare(findChild(overlay, "modEditorStrip").text,
                "Looks good: 1 themes, 2 commands, 1 replacements, 3 rules.")
        editorText.text = "name \"Pinger\"\nfly away\n"
        tryVerify(function() { return findChild(overlay, "modEditorStrip").text.indexOf("Line 2: ") === 0 })
        verify(!findChild(overlay, "modSaveButton").enabled, "a broken text cannot be saved")
        editorText.text = "name \"Pinger\"\ntheme \"Pink\" { background #200010 accent #ff66cc }\n"
            + "on message {\n  if text contains \"giveaway\" {\n    hide\n  }\n}\n"
        tryCompare(findChild(overlay, "modSaveButton"), "enabled", true)
        click(overlay, "modSaveButton")
        tryCompare(findChild(overlay, "modTitle_0"), "text", "Pinger")
        compare(findChild(overlay, "modSummary_0").text, "1 theme · 1 rule")
        verify(findChild(overlay, "modSwitch_0").checked)

        // The saved mod acts on incoming messages: a hidden one is neither
        // counted nor announced. Messages arrive in order on one connection,
        // so once "bye" is announced the one before it was judged.
        const peer = testBackend.signIn("look_peer")
        verify(peer !== null)
        const announced = []
        const listen = function(title, body, target) { announced.push(body) }
        state.notified.connect(listen)
        verify(testBackend.sendDm("look_peer", state.myId, "hello"))
        tryVerify(function() { return announced.indexOf("hello") >= 0 }, 20000)
        verify(testBackend.sendDm("look_peer", state.myId, "a free giveaway"))
        verify(testBackend.sendDm("look_peer", state.myId, "bye"))
        tryVerify(function() { return announced.indexOf("bye") >= 0 }, 20000)
        state.notified.disconnect(listen)
        verify(announced.indexOf("a free giveaway") < 0, announced.join(" | "))
        compare(state.unreadDmOf(peer.myId), 2)

        // Its theme is offered while it is on.
        click(overlay, "appearanceTab_Appearance")
        shownChild(overlay, "themeCard_Pink")
        click(overlay, "appearanceTab_Mods")
        click(overlay, "modSwitch_0")
        tryCompare(findChild(overlay, "modSwitch_0"), "checked", false)
        click(overlay, "appearanceTab_Appearance")
        tryVerify(function() { return findChild(overlay, "themeCard_Pink") === null })

        // Deleted from its editor.
        click(overlay, "appearanceTab_Mods")
        click(overlay, "modTile_0")
        click(overlay, "modDeleteButton")
        click(overlay, "confirmAction")
        shownChild(overlay, "noModsText")
        page.close()
    }
}
