import QtQuick
import QtTest
import App

// The user menu in a window too short for all its entries: it stays inside
// the window and scrolls, so "Sign out" can be reached and chosen.
TestCase {
    id: testCase
    name: "PanesMenuFit"
    width: 600
    height: 560
    when: windowShown
    // A test case is hidden by default; the menu under test is shown.
    visible: true

    Component {
        id: menuComponent
        MeMenu {}
    }

    function test_signOutReachable() {
        const s = testBackend.signIn("pane_menu_fit")
        verify(s !== null)
        const menu = createTemporaryObject(menuComponent, testCase, {state: s, x: 500, y: 10})
        verify(menu !== null)
        mouseClick(findChild(menu, "meMenuButton"))
        const popup = findChild(menu, "meMenuPopup")
        tryCompare(popup, "opened", true)
        const bottom = popup.contentItem.mapToItem(testCase, 0, popup.contentItem.height).y
        verify(bottom <= testCase.height, "the menu ends at " + bottom)

        const scroll = popup.contentItem
        verify(scroll.contentHeight > scroll.height)
        scroll.contentY = scroll.contentHeight - scroll.height
        const signOut = findChild(scroll, "meEntry_signout")
        tryVerify(function() {
            const at = signOut.mapToItem(scroll, 0, 0).y
            return at >= 0 && at + signOut.height <= scroll.height
        })
        mouseClick(signOut)
        tryCompare(popup, "visible", false)
        let dialog = null
        tryVerify(function() {
            dialog = findChild(testCase.Window.window.contentItem, "confirmDialog")
            return dialog !== null && dialog.opened
        })
        dialog.close()
    }
}
