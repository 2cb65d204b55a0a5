import QtQuick
import QtTest
import App

// Moderating a space on real states: the owner makes a role with one
// permission and gives it to bob, whose profile cards then offer that
// action; slow mode set in a channel's settings holds bob's second
// message; a ban removes bob and shows in the Bans tab and, past a first
// page of fifty, in the audit log; a webhook's link is shown once, and a
// post through it arrives marked as a webhook's.
TestCase {
    id: testCase
    name: "SpaceModeration"
    when: windowShown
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
    Component {
        id: composerComponent
        Composer { width: 700 }
    }
    Component {
        id: itemsComponent
        ChatItems {}
    }

    property var previousHost: null
    function init() { previousHost = Ui.toastHost }
    function cleanup() {
        Ui.toastHost = previousHost
        for (const name of ["serverSettings", "profileCard", "channelSettingsDialog", "shownSecretDialog",
                            "newWebhookDialog", "confirmDialog"]) {
            const open = popup(name)
            if (open && open.opened)
                open.close()
        }
    }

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
    function toastText() {
        const host = createTemporaryObject(toastComponent, testCase.Window.window.contentItem)
        Ui.toastHost = host
        return findChild(host, "toastText")
    }
    // A space of `owner` that `others` joined.
    function space(owner, others, name) {
        const o = testBackend.signIn(owner, true)
        waitFor(o.createServerFrom(name))
        const id = o.serverId
        const joined = []
        for (const handle of others) {
            const u = testBackend.signIn(handle)
            waitFor(u.joinServerFrom(testBackend.invite(owner, id)))
            compare(u.serverId, id)
            joined.push(u)
        }
        return { owner: o, id: id, members: joined }
    }
    // Scrolls `flick` so that `item` shows, for a click.
    function reveal(flick, item) {
        const at = item.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 20, flick.contentHeight - flick.height))
        waitForRendering(flick)
    }
    function settingsTab(screen, state, tab, name) {
        Screens.showServerSettings(screen, state, 0)
        const settings = opened("serverSettings")
        mouseClick(findChild(settings.view, "settingsTab_" + tab))
        let found = null
        tryVerify(function() { found = findChild(settings.view, name); return found !== null })
        waitForRendering(found)
        return { settings: settings, tab: found }
    }

    function test_roleGivesItsAction() {
        const s = space("md_alice", ["md_bob", "md_carol"], "Tide Pool")
        const alice = s.owner, bob = s.members[0], carol = s.members[1]
        const screen = createTemporaryObject(homeComponent, testCase, { state: alice, width: 1280, height: 800 })
        waitForRendering(screen)

        // Before: bob may not kick carol.
        Screens.showProfileCard(screen, bob, carol.myId, s.id)
        let card = opened("profileCard")
        tryVerify(function() { return card.model.loaded }, 20000)
        verify(!findChild(card.contentItem, "cardKick").visible)
        card.close()
        gone("profileCard")

        const opened_ = settingsTab(screen, alice, "roles", "rolesTab")
        const roles = opened_.tab
        verify(findChild(roles, "newRole").visible)
        // @everyone is listed, last.
        compare(roles.model.roles.count, 1)
        verify(roles.model.roles.get(0).isDefault)
        mouseClick(findChild(roles, "newRole"))
        tryVerify(function() { return roles.model.selected !== null }, 20000)
        const roleId = roles.model.selected
        let editor = null
        tryVerify(function() { editor = findChild(roles, "roleEditor"); return editor !== null })
        waitForRendering(editor)
        // Wide: the list and the editor side by side, the new role first.
        verify(roles.model.sideBySide)
        verify(findChild(roles, "roleRows").visible)
        compare(roles.model.roles.get(0).id, roleId)
        compare(findChild(editor, "roleName").text, "new role")
        findChild(editor, "roleName").text = "Greeter"
        const kick = findChild(editor, "rolePerm_32")
        verify(!kick.checked)
        reveal(editor, kick)
        mouseClick(kick)
        verify(kick.checked)
        compare(editor.model.perms, 32)
        reveal(editor, findChild(editor, "roleSave"))
        mouseClick(findChild(editor, "roleSave"))
        verify(editor.model.busy)
        tryVerify(function() { return !editor.model.busy }, 20000)
        tryCompare(findChild(roles, "roleCount_" + roleId), "text", "1 permissions", 20000)
        compare(editor.model.title, "Edit Greeter")
        reveal(editor, findChild(editor, "roleEditorBack"))
        mouseClick(findChild(editor, "roleEditorBack"))
        tryCompare(roles.model, "selected", null)
        // Her members tab lists bob (and loads her member list).
        mouseClick(findChild(opened_.settings.view, "settingsTab_members"))
        tryVerify(function() { return findChild(opened_.settings.view, "spaceMember_" + bob.myId) !== null }, 20000)
        mouseClick(findChild(opened_.settings.view, "settingsClose"))
        gone("serverSettings")

        // alice gives it to bob on his card.
        Screens.showProfileCard(screen, alice, bob.myId, s.id)
        card = opened("profileCard")
        tryVerify(function() { return card.model.loaded }, 20000)
        let chip = null
        tryVerify(function() { chip = findChild(card.contentItem, "roleChip_" + roleId); return chip !== null && chip.visible }, 20000)
        verify(!chip.selected)
        mouseClick(chip)
        tryVerify(function() { return chip.selected }, 20000)
        card.close()
        gone("profileCard")

        // bob's card of carol now offers "Kick".
        tryVerify(function() { return bob.can(32) }, 20000)
        Screens.showProfileCard(screen, bob, carol.myId, s.id)
        card = opened("profileCard")
        tryVerify(function() { return findChild(card.contentItem, "cardKick").visible }, 20000)
        card.close()
        gone("profileCard")
    }

    function test_slowModeHoldsTheNextMessage() {
        const s = space("md_dora", ["md_eli"], "Slow Lane")
        const dora = s.owner, eli = s.members[0]
        const general = dora.channelId
        const screen = createTemporaryObject(homeComponent, testCase, { state: dora, width: 1280, height: 800 })
        waitForRendering(screen)
        Screens.showChannelSettings(screen, dora, { id: general })
        const dialog = opened("channelSettingsDialog")
        tryVerify(function() { return dialog.model.loaded }, 20000)
        compare(dialog.title, "# general")
        const slow = findChild(dialog, "channelSettingsSlowMode")
        compare(slow.displayText, "Off")
        compare(slow.count, 13)
        // "general" is open to everyone: nobody is added by hand.
        compare(findChild(dialog, "channelSettingsMembersHeading").text, "Members (everyone on the server)")
        verify(!findChild(dialog, "channelSettingsAdd").visible)
        // Choosing a value stores it and closes the dialog.
        slow.currentIndex = 3
        slow.activated(3)
        gone("channelSettingsDialog")

        waitFor(eli.selectServerFrom(s.id, general))
        const composer = createTemporaryObject(composerComponent, testCase, {
            state: eli, channel: { id: general, name: "general" }, serverId: s.id
        })
        const seen = createTemporaryObject(itemsComponent, testCase, { state: dora, channel: general })
        const field = findChild(composer, "composerField")
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        for (const c of "first")
            keyClick(c)
        keyClick(Qt.Key_Return)
        tryVerify(function() {
            for (let i = 0; i < seen.rows.count; ++i)
                if (seen.rows.get(i).body === "first")
                    return true
            return false
        }, 20000)
        tryCompare(field, "text", "", 20000)
        // The next one within thirty seconds is held back: it stays typed.
        for (const c of "second")
            keyClick(c)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return !composer.model.sending }, 20000)
        compare(field.text, "second")
        for (let i = 0; i < seen.rows.count; ++i)
            verify(seen.rows.get(i).body !== "second")
    }

    function test_banShowsInBansAndTheAuditLog() {
        const s = space("md_fay", ["md_gus"], "Lighthouse")
        const fay = s.owner, gus = s.members[0]
        const toast = toastText()
        // Fifty entries before the ban, so it is not the only page.
        for (let i = 0; i < 50; ++i)
            waitFor(fay.createChannelFrom("room-" + i))
        const screen = createTemporaryObject(homeComponent, testCase, { state: fay, width: 1280, height: 800 })
        waitForRendering(screen)

        Screens.showProfileCard(screen, fay, gus.myId, s.id)
        const card = opened("profileCard")
        tryVerify(function() { return card.model.loaded }, 20000)
        waitFor(card.model.ban("spamming"))
        card.close()
        gone("profileCard")
        tryVerify(function() { return gus.serverId !== s.id }, 20000)

        let opened_ = settingsTab(screen, fay, "bans", "bansTab")
        const bans = opened_.tab
        let row = null
        tryVerify(function() { row = findChild(bans, "ban_" + gus.myId); return row !== null }, 20000)
        compare(row.title, "@md_gus")
        verify(row.subtitle.indexOf("spamming · Banned ") === 0, row.subtitle)

        mouseClick(findChild(opened_.settings.view, "settingsTab_audit"))
        let audit = null
        tryVerify(function() { audit = findChild(opened_.settings.view, "auditLogTab"); return audit !== null })
        tryVerify(function() { return !audit.model.loading && audit.model.entries.count > 0 }, 20000)
        compare(audit.model.entries.count, 50)
        compare(audit.model.entries.get(0).text, "@md_fay banned @md_gus: spamming")
        compare(audit.model.entries.get(0).icon, "person")
        const older = findChild(audit, "auditShowOlder")
        verify(older.visible)
        reveal(audit, older)
        mouseClick(older)
        tryVerify(function() { return audit.model.ended }, 20000)
        verify(audit.model.entries.count > 50)
        verify(!older.visible)
        // The oldest: the space's own first channel and the fifty rooms.
        const last = audit.model.entries.get(audit.model.entries.count - 1)
        verify(last.text.indexOf("@md_fay ") === 0, last.text)

        // Back to the bans: lifting it.
        mouseClick(findChild(opened_.settings.view, "settingsTab_bans"))
        let again = null
        tryVerify(function() { again = findChild(opened_.settings.view, "bansTab"); return again !== null })
        tryVerify(function() { return findChild(again, "unban_" + gus.myId) !== null }, 20000)
        mouseClick(findChild(again, "unban_" + gus.myId))
        tryCompare(toast, "text", "Unbanned @md_gus", 20000)
        tryVerify(function() { return findChild(again, "bansNone").visible }, 20000)
    }

    function test_webhookLinkShownOnceAndItsPost() {
        const s = space("md_hal", ["md_ivy"], "Signal Box")
        const hal = s.owner, ivy = s.members[0]
        const general = hal.channelId
        const toast = toastText()
        const screen = createTemporaryObject(homeComponent, testCase, { state: hal, width: 1280, height: 800 })
        waitForRendering(screen)
        const opened_ = settingsTab(screen, hal, "bots", "botsTab")
        const bots = opened_.tab
        tryVerify(function() { return bots.model.loaded }, 20000)
        verify(findChild(bots, "webhooksNone").visible)
        verify(findChild(bots, "botsNone").visible)

        mouseClick(findChild(bots, "addWebhook"))
        const create = opened("newWebhookDialog")
        compare(findChild(create, "newWebhookName").text, "Webhook")
        compare(findChild(create, "newWebhookChannel").displayText, "# general")
        findChild(create, "newWebhookName").text = "  Builds "
        mouseClick(findChild(create, "newWebhookCreate"))
        gone("newWebhookDialog")

        const shown = opened("shownSecretDialog")
        compare(shown.title, "Webhook ready")
        const link = findChild(shown, "shownSecretValue").text
        verify(link.indexOf(testBackend.httpAddress.replace(/\/$/, "") + "/hooks/") === 0, link)
        compare(findChild(shown, "shownSecretWarning").text,
                "This is shown only once. Anyone who has it can post as this webhook, so keep it private.")
        verify(findChild(shown, "shownSecretExample").text.indexOf(link) > 0)
        mouseClick(findChild(shown, "shownSecretCopy"))
        tryCompare(toast, "text", "Webhook link copied", 20000)
        verify(shown.opened)
        mouseClick(findChild(shown, "shownSecretDone"))
        gone("shownSecretDialog")
        // Once closed, the link is held nowhere.
        compare(bots.model.secret.value, "")
        verify(!bots.model.secret.held)
        tryCompare(bots.model.webhooks, "count", 1, 20000)
        const hook = bots.model.webhooks.get(0)
        compare(hook.name, "Builds")
        compare(hook.channel, "Posts into #general")

        // A post through it arrives marked as a webhook's.
        const seen = createTemporaryObject(itemsComponent, testCase, { state: ivy, channel: general })
        waitFor(ivy.selectServerFrom(s.id, general))
        const status = testBackend.postWebhook(link, '{"content": "Hello"}')
        verify(status >= 200 && status < 300, "status " + status)
        let arrived = null
        tryVerify(function() {
            for (let i = 0; i < seen.rows.count; ++i) {
                const r = seen.rows.get(i)
                if (r.body === "Hello")
                    arrived = r
            }
            return arrived !== null
        }, 20000)
        verify(arrived.webhook)

        // Removing it asks first.
        mouseClick(findChild(bots, "removeWebhook_" + hook.id))
        const confirm = opened("confirmDialog")
        compare(confirm.title, "Remove Builds?")
        mouseClick(findChild(confirm, "confirmAction"))
        tryCompare(bots.model.webhooks, "count", 0, 20000)
    }
}
