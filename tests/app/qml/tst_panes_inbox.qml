import QtQuick
import QtTest
import App

// The home inbox lists an unread channel and opens it; the You page's
// presence chips change the presence.
TestCase {
    id: testCase
    name: "PanesInbox"
    width: 700
    height: 900
    when: windowShown
    // A test case is hidden by default; the panes under test are shown.
    visible: true

    Component {
        id: inboxComponent
        HomeInbox {}
    }
    Component {
        id: youComponent
        YouPage {}
    }
    Component {
        id: eventComponent
        EventDraft {}
    }

    function settle(call) {
        let done = false
        let error = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(e) { error = e; done = true })
        tryVerify(function() { return done }, 20000)
        compare(error, "")
    }

    function test_unreadChannelIsListed() {
        const s = testBackend.signIn("pane_inbox")
        const other = testBackend.signIn("pane_inbox_other")
        verify(s !== null && other !== null)
        settle(s.createGroupFrom("Inbox Group", [other.myId]))
        const channel = s.channelId
        const group = s.serverId
        s.selectHome()
        const inbox = createTemporaryObject(inboxComponent, testCase, {state: s, width: 700, height: 900})
        verify(inbox !== null)
        tryVerify(function() { return findChild(inbox, "inboxGreeting").text.indexOf(", pane_inbox") > 0 })

        settle(other.sendRawFrom("hello from the other side", channel, null))
        tryVerify(function() { return findChild(inbox, "inboxUnread_" + channel) !== null }, 20000)
        compare(findChild(inbox, "inboxSummary").text, "Here's what you missed.")
        mouseClick(findChild(inbox, "inboxUnread_" + channel))
        tryCompare(s, "serverId", group)
        tryCompare(s, "channelId", channel)
    }

    // An upcoming event is listed in the section headed by the calendar,
    // its row led by the calendar too.
    function test_upcomingEventUnderTheCalendar() {
        const s = testBackend.signIn("pane_events")
        verify(s !== null)
        settle(s.createServerFrom("Event Space"))
        const channel = s.channelId
        const draft = createTemporaryObject(eventComponent, testCase)
        draft.openAtMs(Date.now())
        draft.title = "Board games"
        settle(s.sendRawFrom(draft.message(), channel, null))
        s.selectHome()
        const inbox = createTemporaryObject(inboxComponent, testCase, {state: s, width: 700, height: 900})
        verify(inbox !== null)
        const section = findChild(inbox, "inboxEvents")
        compare(section.iconName, "calendar")
        tryVerify(function() { return section.visible }, 20000)
        let icon = null
        tryVerify(function() { icon = findChild(section, "inboxEventIcon"); return icon !== null }, 20000)
        compare(icon.name, "calendar")
    }

    function test_presenceChipChangesPresence() {
        const s = testBackend.signIn("pane_you")
        verify(s !== null)
        const page = createTemporaryObject(youComponent, testCase, {state: s, width: 420, height: 900})
        verify(page !== null)
        tryVerify(function() { return s.me !== null && s.me !== undefined })
        tryCompare(findChild(page, "youName"), "text", "pane_you")
        compare(findChild(page, "presenceChip_online").chosen, true)
        mouseClick(findChild(page, "presenceChip_idle"))
        tryVerify(function() { return s.me.presence === "idle" }, 20000)
        tryCompare(findChild(page, "presenceChip_idle"), "chosen", true)
        compare(findChild(page, "presenceChip_online").chosen, false)
        compare(findChild(page, "youRow_blocked").subtitle, "Nobody")
        mouseClick(findChild(page, "presenceChip_online"))
        tryVerify(function() { return s.me.presence === "online" }, 20000)
    }
}
