import QtQuick
import QtTest
import App

// The user menu opens on its avatar with the user's card, and a presence
// entry changes the presence.
TestCase {
    id: testCase
    name: "PanesMenu"
    width: 600
    height: 900
    when: windowShown
    // A test case is hidden by default; the panes under test are shown.
    visible: true

    Component {
        id: menuComponent
        MeMenu {}
    }

    function test_menuCardAndPresence() {
        const s = testBackend.signIn("pane_menu")
        verify(s !== null)
        const menu = createTemporaryObject(menuComponent, testCase, {state: s, x: 500, y: 10})
        verify(menu !== null)
        mouseClick(findChild(menu, "meMenuButton"))
        const popup = findChild(menu, "meMenuPopup")
        tryCompare(popup, "visible", true)
        const entries = popup.contentItem
        tryCompare(findChild(entries, "meCardName"), "text", "pane_menu")
        compare(findChild(entries, "meCardLine").text, "Online")
        verify(findChild(entries, "meEntry_signout") !== null)
        verify(findChild(entries, "meEntry_admin") === null)

        mouseClick(findChild(entries, "meEntry_p:dnd"))
        tryCompare(popup, "visible", false)
        tryVerify(function() { return s.me.presence === "doNotDisturb" }, 20000)
        tryCompare(findChild(entries, "meCardLine"), "text", "Do not disturb")

        mouseClick(findChild(menu, "meMenuButton"))
        tryCompare(popup, "visible", true)
        mouseClick(findChild(entries, "meEntry_p:online"))
        tryVerify(function() { return s.me.presence === "online" }, 20000)
    }
}
