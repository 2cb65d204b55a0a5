import QtQuick
import QtTest
import App

// The site admin panel on real states: someone who isn't a site
// administrator sees the server's refusal in plain words; the site
// administrator sees the figures with the chart and its one node, finds a
// person by typing in "People" and bans them with a reason through the
// dialog, and their row then reads banned.
TestCase {
    id: testCase
    name: "AdminPanel"
    when: windowShown
    // Clicks reach only shown items.
    visible: true
    width: 1280
    height: 800

    function popup(name) {
        return findChild(testCase.Window.window.contentItem, name)
    }
    function opened(name) {
        let found = null
        tryVerify(function() { found = popup(name); return found !== null && found.opened }, 10000)
        waitForRendering(found.contentItem)
        return found
    }
    function gone(name) {
        tryVerify(function() { const p = popup(name); return p === null || !p.visible }, 10000)
    }

    function test_refusalThenBan() {
        const admin = testBackend.signIn("qa_siteadmin")
        const target = testBackend.signIn("qa_target")
        tryVerify(function() { return admin.isAdmin }, 20000)
        verify(!target.isAdmin)

        // Opened anyway by someone else: the refusal, in red, as it came.
        Screens.showAdminPanel(testCase, target)
        let panel = opened("adminPanel")
        const refusal = findChild(panel.contentItem, "adminOverviewError")
        tryVerify(function() { return refusal.visible }, 20000)
        compare(refusal.text, "server: you aren't a site administrator")
        panel.close()
        gone("adminPanel")

        // The site administrator: the figures, the chart and the node.
        Screens.showAdminPanel(testCase, admin)
        panel = opened("adminPanel")
        tryVerify(function() { return panel.overview.model.loaded }, 20000)
        const people = findChild(panel.contentItem, "adminCardValue_people")
        verify(Number(people.text) >= 2)
        verify(findChild(panel.contentItem, "adminChart").visible)
        compare(findChild(panel.contentItem, "adminChartBar_23").width > 0, true)
        verify(findChild(panel.contentItem, "adminNodeLine_devserver").text.startsWith("vdev · "))

        // "People": typed, searched once the typing rests, banned.
        mouseClick(findChild(panel.contentItem, "adminTab_people"))
        const field = findChild(panel.contentItem, "adminPeopleSearch")
        tryVerify(function() { return field.visible })
        mouseClick(field)
        keyClick(Qt.Key_Q)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Underscore)
        keyClick(Qt.Key_T)
        testBackend.advance("qa_siteadmin", 350)
        const id = target.myId
        // Only the account typed for is listed, without the administrator.
        let ban = null
        tryVerify(function() {
            ban = findChild(panel.contentItem, "adminPersonAction_" + id)
            return panel.people.model.rows.count === 1 && ban !== null && ban.visible
                && ban.text === "Ban"
        }, 20000)
        compare(panel.people.model.rows.get(0).handle, "qa_target")
        mouseClick(ban)
        const dialog = opened("adminBanDialog")
        compare(dialog.title, "Ban @qa_target?")
        const reason = findChild(dialog, "adminBanReason")
        tryVerify(function() { return reason.activeFocus })
        keyClick(Qt.Key_R)
        keyClick(Qt.Key_U)
        keyClick(Qt.Key_D)
        keyClick(Qt.Key_E)
        mouseClick(findChild(dialog, "adminBanConfirm"))
        tryVerify(function() {
            const badge = findChild(panel.contentItem, "adminPersonBanned_" + id)
            return badge !== null && badge.visible
        }, 20000)
        tryVerify(function() {
            return findChild(panel.contentItem, "adminPersonLine_" + id).text.endsWith("\nBanned: rude")
        })
        const unban = findChild(panel.contentItem, "adminPersonAction_" + id)
        compare(unban.text, "Unban")
        // Lifted without asking.
        mouseClick(unban)
        tryVerify(function() {
            const action = findChild(panel.contentItem, "adminPersonAction_" + id)
            return action !== null && action.text === "Ban"
        }, 20000)
        panel.close()
        gone("adminPanel")
    }
}
