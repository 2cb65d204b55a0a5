import QtQuick
import QtTest
import App

// Getting people into a space, on real states: the owner makes a limited
// link from the space menu, a friend joins with it and shows up in her
// members tab at once, the used-up link refuses the next person (whose
// dialog stays open with the refusal), and a space listed in Explore is
// found there by typing and joined.
TestCase {
    id: testCase
    name: "SpaceInvites"
    when: windowShown
    // Clicks reach only shown items.
    visible: true
    width: 1280
    height: 800

    Component {
        id: homeComponent
        HomeScreen {}
    }
    Component {
        id: toastComponent
        ToastHost { duration: 300 }
    }

    property var previousHost: null
    function init() { previousHost = Ui.toastHost }
    function cleanup() { Ui.toastHost = previousHost }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }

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

    // The join dialog of `state`, opened as the "+" button does, with the
    // clipboard pasted into its field.
    function joinWithClipboard(screen, state) {
        Dialogs.addServerDialog(screen, state)
        const add = opened("addServerDialog")
        mouseClick(findChild(add, "bigOption_join"))
        const join = opened("joinSpaceDialog")
        const field = findChild(join, "joinSpaceField")
        tryVerify(function() { return field.activeFocus })
        field.paste()
        mouseClick(findChild(join, "joinSpaceJoin"))
        return join
    }

    function test_inviteJoinAndExplore() {
        // alice signed in as through the login screen: her address makes
        // join links.
        const alice = testBackend.signIn("sp_alice", true)
        const bob = testBackend.signIn("sp_bob")
        const carol = testBackend.signIn("sp_carol")
        waitFor(alice.createServerFrom("Lantern Club"))
        const space = alice.serverId
        const host = createTemporaryObject(toastComponent, testCase.Window.window.contentItem)
        Ui.toastHost = host
        const toast = findChild(host, "toastText")

        const screen = createTemporaryObject(homeComponent, testCase, { state: alice, width: 1280, height: 800 })
        waitForRendering(screen)
        mouseClick(findChild(screen, "spaceMenuOpen"))
        const menu = findChild(screen, "spaceMenuButton").menu
        tryVerify(function() { return menu.opened })
        waitForRendering(menu.contentItem)
        mouseClick(findChild(menu.contentItem, "spaceMenu_invite"))

        // "Invite people" opens the settings as a dialog on the Invites tab.
        const settings = opened("serverSettings")
        verify(settings.asDialog)
        const view = settings.view
        compare(view.model.currentKey, "invites")
        const invites = findChild(view, "invitesTab")
        tryVerify(function() { return invites.model.code !== null && invites.model.limitedLoaded }, 20000)
        const code = invites.model.code
        compare(findChild(invites, "inviteCode").text, code)
        compare(findChild(invites, "inviteLinkText").text, testBackend.httpAddress.replace(/\/$/, "") + "/invite/" + code)
        verify(findChild(invites, "inviteReset").visible)
        verify(findChild(invites, "limitedNone").visible)

        // A link for one person, copied when made.
        mouseClick(findChild(invites, "newInviteLink"))
        let dialog = opened("newInviteDialog")
        compare(findChild(dialog, "newInviteExpiry").displayText, "1 day")
        compare(findChild(dialog, "newInviteUses").displayText, "No limit")
        findChild(dialog, "newInviteUses").currentIndex = 1
        compare(findChild(dialog, "newInviteUses").displayText, "1 person")
        mouseClick(findChild(dialog, "newInviteCreate"))
        gone("newInviteDialog")
        tryCompare(toast, "text", "Invite link copied", 20000)
        tryCompare(invites.model.limited, "count", 1, 20000)
        const limited = invites.model.limited.get(0)
        // (The hours left are counted on the session's hand-moved clock.)
        verify(limited.limits.indexOf("0 of 1 used · ends in ") === 0, limited.limits)
        tryVerify(function() { return findChild(invites, "limitedInvite_" + limited.code) !== null })

        // Her members tab shows only her, with the crown.
        mouseClick(findChild(view, "settingsTab_members"))
        let members = null
        tryVerify(function() { members = findChild(view, "membersTab"); return members !== null })
        tryCompare(findChild(members, "membersTitle"), "text", "Members — 1", 20000)
        tryVerify(function() { return findChild(members, "spaceMember_" + alice.myId) !== null })
        verify(findChild(members, "spaceMemberCrown_" + alice.myId).visible)
        verify(!findChild(members, "spaceMemberBot_" + alice.myId).visible)

        // bob pastes the link into "Join a space" and is in, and in her list.
        let join = joinWithClipboard(screen, bob)
        tryCompare(bob, "serverId", space, 20000)
        gone("joinSpaceDialog")
        tryVerify(function() { return findChild(members, "spaceMember_" + bob.myId) !== null }, 20000)
        compare(findChild(members, "membersTitle").text, "Members — 2")
        verify(!findChild(members, "spaceMemberCrown_" + bob.myId).visible)
        compare(findChild(members, "spaceMemberHandle_" + bob.myId).text, "@sp_bob")

        // The link is used up: carol is refused, and her dialog stays with
        // the link and the refusal under it.
        join = joinWithClipboard(screen, carol)
        const refusal = findChild(join, "joinSpaceError")
        tryVerify(function() { return refusal.visible }, 20000)
        compare(refusal.text, "That invite has been used up")
        verify(join.opened)
        verify(findChild(join, "joinSpaceField").text.indexOf("/invite/" + limited.code) > 0)
        compare(carol.serverId, null)
        mouseClick(findChild(join, "joinSpaceCancel"))
        gone("joinSpaceDialog")

        // alice lists the space in Explore.
        mouseClick(findChild(view, "settingsTab_overview"))
        let overview = null
        tryVerify(function() { overview = findChild(view, "overviewTab"); return overview !== null })
        waitForRendering(overview)
        const listed = findChild(overview, "listingSwitch")
        verify(!listed.checked)
        listed.toggle()
        findChild(overview, "listingDescription").text = "Lamps, books and tea"
        mouseClick(findChild(overview, "listingSave"))
        tryCompare(toast, "text", "Listed in Explore", 20000)
        mouseClick(findChild(view, "settingsClose"))
        gone("serverSettings")

        // carol finds it by typing its name, and joins.
        Screens.showExplore(screen, carol)
        const explore = opened("exploreScreen")
        const search = findChild(explore, "exploreSearch")
        tryVerify(function() { return search.activeFocus })
        for (const c of "lantern")
            keyClick(c)
        let card = null
        tryVerify(function() {
            // The cards are in the page's visual tree.
            card = findChild(explore.contentItem, "exploreCard_" + space)
            return card !== null && explore.model.results.count === 1
        }, 20000)
        compare(findChild(card, "exploreMembers_" + space).text, "2 members")
        const action = findChild(card, "exploreAction_" + space)
        compare(action.text, "Join")
        mouseClick(action)
        tryCompare(carol, "serverId", space, 20000)
        gone("exploreScreen")
    }

    // A member who may only invite: five tabs, the Invites tab with the
    // code and no reset, a read-only overview without listing or delete;
    // the tabs move into a row under 800 and keep the shown tab.
    function test_memberWhoMayOnlyInvite() {
        const owner = testBackend.signIn("sp_owner2")
        const member = testBackend.signIn("sp_member2")
        waitFor(owner.createServerFrom("Quiet Corner"))
        const space = owner.serverId
        waitFor(member.joinServerFrom(testBackend.invite("sp_owner2", space)))
        compare(member.serverId, space)
        const screen = createTemporaryObject(homeComponent, testCase, { state: member, width: 1280, height: 800 })
        waitForRendering(screen)

        Screens.showServerSettings(screen, member, 3)
        const settings = opened("serverSettings")
        const view = settings.view
        const keys = []
        for (let i = 0; i < view.model.tabs.count; ++i)
            keys.push(view.model.tabs.get(i).key)
        compare(keys, ["overview", "roles", "members", "invites", "emoji"])
        compare(view.model.currentKey, "invites")
        const invites = findChild(view, "invitesTab")
        tryVerify(function() { return invites.model.code !== null }, 20000)
        verify(!findChild(invites, "inviteReset").visible)
        // A ws:// address makes no join link: only the code shows.
        verify(!findChild(invites, "inviteLinkText").parent.parent.visible)
        verify(findChild(invites, "newInviteLink").visible)

        mouseClick(findChild(view, "settingsTab_overview"))
        let overview = null
        tryVerify(function() { overview = findChild(view, "overviewTab"); return overview !== null })
        verify(findChild(overview, "overviewReadOnly").visible)
        verify(!findChild(overview, "overviewSave").visible)
        verify(!findChild(overview, "overviewUploadIcon").visible)
        verify(!findChild(overview, "overviewName").enabled)
        compare(findChild(overview, "directoryListing"), null)
        verify(!findChild(overview, "overviewDangerBox").visible)

        // Narrower than 800: a row of tabs, still on the overview.
        verify(findChild(view, "settingsClose").visible)
        view.windowWidth = 799
        verify(!view.model.wide)
        verify(findChild(view, "settingsTabRow").visible)
        compare(view.model.currentKey, "overview")
        view.windowWidth = 800
        verify(view.model.wide)
        mouseClick(findChild(view, "settingsClose"))
        gone("serverSettings")
    }
}
