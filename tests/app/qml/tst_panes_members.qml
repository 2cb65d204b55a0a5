import QtQuick
import QtTest
import App

// The member list's sections for a group chat with a member online and one
// offline (invisible), on a real state against the development server.
TestCase {
    id: testCase
    name: "PanesMembers"
    width: 300
    height: 600
    when: windowShown
    // A test case is hidden by default; the panes under test are shown.
    visible: true

    Component {
        id: listComponent
        MemberList {}
    }

    function settle(call) {
        let done = false
        let error = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(e) { error = e; done = true })
        tryVerify(function() { return done }, 20000)
        compare(error, "")
    }

    function test_sectionsByPresence() {
        const s = testBackend.signIn("pane_members")
        const online = testBackend.signIn("pane_members_on")
        const away = testBackend.signIn("pane_members_off")
        verify(s !== null && online !== null && away !== null)
        settle(away.setPresenceFrom("invisible"))

        const list = createTemporaryObject(listComponent, testCase, {state: s, width: 300, height: 600})
        verify(list !== null)
        settle(s.createGroupFrom("Pane Group", [online.myId, away.myId]))

        tryVerify(function() { return findChild(list, "memberHeading_h:Online") !== null }, 20000)
        tryCompare(findChild(list, "memberHeading_h:Online"), "text", "ONLINE — 2", 20000)
        tryVerify(function() { return findChild(list, "memberHeading_h:Offline") !== null }, 20000)
        compare(findChild(list, "memberHeading_h:Offline").text, "OFFLINE — 1")
        const dimmed = findChild(list, "memberRow_" + away.myId)
        verify(dimmed !== null)
        compare(dimmed.opacity, 0.45)
        compare(findChild(list, "memberRow_" + online.myId).opacity, 1)
        compare(findChild(list, "memberRow_" + s.myId).opacity, 1)

        // The offline member comes back: the Offline section goes.
        settle(away.setPresenceFrom("online"))
        tryCompare(findChild(list, "memberHeading_h:Online"), "text", "ONLINE — 3", 20000)
        tryVerify(function() { return findChild(list, "memberHeading_h:Offline") === null })
    }

    // A name too long for the row ends in "…", and the owner's crown stays
    // whole inside the row after it.
    function test_longNameKeepsCrown() {
        const s = testBackend.signIn("pane_members_long")
        verify(s !== null)
        settle(s.saveProfileFrom({username: "Maximilian Alexander Bartholomew Featherstonehaugh"}))
        const list = createTemporaryObject(listComponent, testCase, {state: s, width: 250, height: 600})
        verify(list !== null)
        settle(s.createServerFrom("Long Names"))

        let name = null
        tryVerify(function() {
            name = findChild(list, "memberName_" + s.myId)
            return name !== null && name.text.startsWith("Maximilian")
        }, 20000)
        const row = findChild(list, "memberRow_" + s.myId)
        const crown = findChild(list, "ownerCrown_" + s.myId)
        verify(crown.visible)
        tryVerify(function() { return name.truncated })
        const end = crown.mapToItem(row, crown.width, 0).x
        verify(end <= row.width, "the crown ends at " + end + " of " + row.width)
        verify(name.mapToItem(row, name.width, 0).x <= crown.mapToItem(row, 0, 0).x)
    }
}
