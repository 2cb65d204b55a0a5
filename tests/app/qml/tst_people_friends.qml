import QtQuick
import QtTest
import App

// The people screens on two real sessions: a friend request typed on one
// side's friends page shows on the other's Pending tab and is accepted
// there, and each then lists the other as an online friend; blocking from
// the profile card.
TestCase {
    id: testCase
    name: "PeopleFriends"
    width: 900
    height: 900
    when: windowShown
    visible: true

    Component {
        id: pageComponent
        FriendsPage {}
    }

    function settle(call) {
        let done = false
        let error = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(e) { error = e; done = true })
        tryVerify(function() { return done }, 20000)
        compare(error, "")
    }
    // A popup's item, searched in the window's overlay.
    function popupItem(name) {
        return findChild(testCase.Window.window.contentItem, name)
    }

    function test_requestAcceptedOnTheOtherSide() {
        const bob = testBackend.signIn("people_bob")
        const alice = testBackend.signIn("people_alice")
        verify(bob !== null && alice !== null)

        const bobPage = createTemporaryObject(pageComponent, testCase, {state: bob, width: 900, height: 900})
        verify(bobPage !== null)
        compare(bobPage.tab, 0)
        mouseClick(findChild(bobPage, "friendsTab_2"))
        const field = findChild(bobPage, "addFriendField")
        verify(field !== null)
        // An empty name sends nothing.
        field.text = "   "
        mouseClick(findChild(bobPage, "sendFriendRequest"))
        compare(field.text, "   ")
        verify(findChild(bobPage, "sendFriendRequest").enabled)
        // A leading "@", capitals and spaces still find the user.
        field.text = "  @People_Alice "
        mouseClick(findChild(bobPage, "sendFriendRequest"))
        tryCompare(field, "text", "", 20000)
        mouseClick(findChild(bobPage, "friendsTab_1"))
        tryVerify(function() { return findChild(bobPage, "cancelRequest_" + alice.myId) !== null }, 20000)
        // Out of the way of the pages below (a destroyed page goes later).
        bobPage.visible = false

        // Alice's page opens on Pending, with the request and its badge.
        tryCompare(alice, "incomingRequests", 1, 20000)
        const alicePage = createTemporaryObject(pageComponent, testCase, {state: alice, width: 900, height: 900})
        compare(alicePage.tab, 1)
        tryVerify(function() { return findChild(alicePage, "acceptRequest_" + bob.myId) !== null }, 20000)
        verify(findChild(alicePage, "pendingBadge").visible)
        compare(findChild(alicePage, "friendSubtitle_" + bob.myId).text, "@people_bob · Wants to be your friend")
        waitForRendering(alicePage)
        const b = findChild(alicePage, "acceptRequest_" + bob.myId)
        mouseClick(b)

        // The row moves to Friends, the badge goes, both are online friends.
        tryVerify(function() { const t = findChild(alicePage, "friendsTab_0"); return t !== null && t.text === "Friends (1)" }, 20000)
        tryVerify(function() { const p = findChild(alicePage, "pendingBadge"); return p === null || !p.visible }, 20000)
        mouseClick(findChild(alicePage, "friendsTab_0"))
        tryVerify(function() {
            const s = findChild(alicePage, "friendSubtitle_" + bob.myId)
            return s !== null && s.text === "@people_bob · Online"
        }, 20000)
        alicePage.visible = false
        const bobAgain = createTemporaryObject(pageComponent, testCase, {state: bob, width: 900, height: 900})
        tryVerify(function() {
            const s = findChild(bobAgain, "friendSubtitle_" + alice.myId)
            return s !== null && s.text === "@people_alice · Online"
        }, 20000)
    }

    function test_blockFromTheProfileCard() {
        const carol = testBackend.signIn("people_carol")
        const dave = testBackend.signIn("people_dave")
        verify(carol !== null && dave !== null)
        const host = createTemporaryObject(pageComponent, testCase, {state: carol, width: 900, height: 900})
        const card = People.showProfileCard(host, carol, dave.myId, null)
        verify(card !== null)
        tryVerify(function() { return card.opened })
        verify(!findChild(card.contentItem, "cardBlocked").visible)
        verify(findChild(card.contentItem, "friendButton").visible)
        compare(findChild(card.contentItem, "cardKick").visible, false)
        compare(findChild(card.contentItem, "cardModerate").visible, false)

        mouseClick(findChild(card.contentItem, "cardMore"))
        let entry = null
        tryVerify(function() { entry = popupItem("menuEntry_block"); return entry !== null && entry.visible })
        mouseClick(entry)
        let confirm = null
        tryVerify(function() { confirm = popupItem("confirmDialog"); return confirm !== null && confirm.opened })
        compare(findChild(confirm.contentItem, "confirmText").text.indexOf("They can't message you"), 0)
        mouseClick(findChild(confirm.contentItem, "confirmAction"))
        // The card closes once blocked; a new card says so and offers Unblock.
        tryVerify(function() { return !card.opened }, 20000)
        const again = People.showProfileCard(host, carol, dave.myId, null)
        tryVerify(function() { return again.opened })
        tryVerify(function() { return findChild(again.contentItem, "cardBlocked").visible }, 20000)
        verify(!findChild(again.contentItem, "friendButton").visible)
        compare(again.model.moreEntries(), ["unblock"])
        again.close()

        // The blocked sheet lists Dave; Unblock empties it in place.
        const sheet = People.showBlocked(host, carol)
        tryVerify(function() { return sheet.opened }, 20000)
        waitForRendering(sheet.contentItem)
        const unblock = findChild(sheet.contentItem, "unblock_" + dave.myId)
        verify(unblock !== null)
        mouseClick(unblock)
        tryVerify(function() { return findChild(sheet.contentItem, "noneBlocked").visible }, 20000)
        verify(sheet.opened)
        sheet.close()
    }

    // Privacy: both groups start at Everyone; the link-previews switch is
    // stored at once, even when the dialog is then cancelled; a saved choice
    // comes back in the next dialog.
    function test_privacyChoicesAndSwitch() {
        const erin = testBackend.signIn("people_erin")
        verify(erin !== null)
        const host = createTemporaryObject(pageComponent, testCase, {state: erin, width: 900, height: 900})
        let dialog = People.showPrivacySettings(host, erin)
        tryVerify(function() { return dialog.opened })
        waitForRendering(dialog.contentItem)
        verify(findChild(dialog.contentItem, "privacyDms_everyone").checked)
        verify(findChild(dialog.contentItem, "privacyRequests_everyone").checked)
        const toggle = findChild(dialog.contentItem, "linkPreviewsSwitch")
        verify(toggle.checked)
        mouseClick(toggle)
        mouseClick(findChild(dialog.footer, "privacyCancel"))
        tryVerify(function() { return !dialog.opened })

        dialog = People.showPrivacySettings(host, erin)
        tryVerify(function() { return dialog.opened })
        waitForRendering(dialog.contentItem)
        verify(!findChild(dialog.contentItem, "linkPreviewsSwitch").checked)
        mouseClick(findChild(dialog.contentItem, "privacyDms_friends"))
        mouseClick(findChild(dialog.contentItem, "privacyRequests_nobody"))
        mouseClick(findChild(dialog.footer, "privacySave"))
        tryVerify(function() { return !dialog.opened }, 20000)

        dialog = People.showPrivacySettings(host, erin)
        tryVerify(function() { return dialog.opened })
        verify(findChild(dialog.contentItem, "privacyDms_friends").checked)
        verify(findChild(dialog.contentItem, "privacyRequests_nobody").checked)
        dialog.close()
    }

    // At phone width the three tabs stay whole: the header's tools go into
    // one menu, whose entries open what the buttons open; wide, the
    // buttons come back.
    function test_narrowHeaderKeepsTheTabsWhole() {
        const gus = testBackend.signIn("people_gus")
        verify(gus !== null)
        const page = createTemporaryObject(pageComponent, testCase, {state: gus, width: 420, height: 800})
        waitForRendering(page)
        const add = findChild(page, "friendsTab_2")
        const menuButton = findChild(page, "friendsToolsButton")
        tryVerify(function() { return menuButton.visible })
        verify(!findChild(page, "friendsQrButton").visible)
        const addRight = add.mapToItem(page, add.width, 0).x
        verify(addRight <= menuButton.mapToItem(page, 0, 0).x, "the Add friend tab is cut off")
        mouseClick(add)
        compare(page.tab, 2)

        mouseClick(menuButton)
        let entry = null
        tryVerify(function() { entry = popupItem("menuEntry_blocked"); return entry !== null && entry.visible })
        mouseClick(entry)
        let sheet = null
        tryVerify(function() { sheet = popupItem("blockedSheet"); return sheet !== null && sheet.opened }, 20000)
        sheet.close()

        page.width = 900
        tryVerify(function() { return findChild(page, "friendsQrButton").visible })
        verify(!menuButton.visible)
    }

    // The editor saves the typed name (trimmed) as my profile and closes.
    function test_editorSaves() {
        const fay = testBackend.signIn("people_fay")
        verify(fay !== null)
        const host = createTemporaryObject(pageComponent, testCase, {state: fay, width: 900, height: 900})
        const editor = People.showProfileEditor(host, fay, null)
        tryVerify(function() { return editor.opened })
        verify(findChild(editor.contentItem, "editorTab_0") === null || !findChild(editor.contentItem, "editorTab_0").visible)
        const name = findChild(editor.contentItem, "editorName")
        name.text = "  Fay Wray  "
        mouseClick(findChild(editor.contentItem, "editorSave"))
        tryVerify(function() { return !editor.opened }, 20000)
        tryCompare(fay.me, "username", "Fay Wray", 20000)
    }
}
