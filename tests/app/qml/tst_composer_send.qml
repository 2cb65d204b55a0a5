import QtQuick
import QtQuick.Controls
import QtTest
import App

// The composer on two real sessions against the development server: what
// one user types, replies, edits and posts through its dialogs reaches the
// other user's state.
TestCase {
    id: testCase
    name: "ComposerSend"
    width: 900
    height: 700
    when: windowShown
    visible: true

    Component {
        id: composerComponent
        Composer {
            width: 700
        }
    }
    Component {
        id: itemsComponent
        ChatItems {}
    }

    property var owner: null
    property var guest: null
    property var space
    property var general

    function settle(call) {
        verify(call !== null)
        let done = false
        let error = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(e) { error = e; done = true })
        tryVerify(function() { return done }, 20000)
        compare(error, "")
    }
    // A dialog or sheet opened over the window (its object sits under the
    // window's content item, its items in the overlay).
    function popup(name) {
        return findChild(testCase.Window.window.contentItem, name)
    }
    function keyClicks(text) {
        for (const ch of text)
            keyClick(ch)
    }
    // The first row of a view's items that `test` accepts, or null.
    function rowWhere(items, test) {
        for (let i = 0; i < items.rows.count; ++i) {
            const row = items.rows.get(i)
            if (row.kind === "item" && test(row))
                return row
        }
        return null
    }
    function arrived(items, test, what) {
        tryVerify(function() { return rowWhere(items, test) !== null }, 20000, what)
        return rowWhere(items, test)
    }
    // The owner's composer in the space's channel, the guest's view of it.
    function channelComposer() {
        const composer = createTemporaryObject(composerComponent, testCase, {
            state: owner, channel: { id: general, name: "general" }, serverId: space,
            hint: "Message #general"
        })
        verify(composer !== null)
        return composer
    }
    function typeInto(composer, text) {
        const field = findChild(composer, "composerField")
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        keyClicks(text)
        return field
    }

    // A failed case leaves no modal dialog over the next one.
    function cleanup() {
        for (const name of ["timePicker", "datePicker", "pollDialog", "eventDialog", "plusMenu",
                            "placeholderDialog"]) {
            const open = popup(name)
            if (open)
                open.close()
        }
    }

    function initTestCase() {
        owner = testBackend.signIn("cm_owner")
        guest = testBackend.signIn("cm_guest")
        verify(owner !== null && guest !== null)
        settle(owner.createServerFrom("Composer Space"))
        space = owner.serverId
        general = owner.channelId
        settle(guest.joinServerFrom(testBackend.invite("cm_owner", space)))
        settle(guest.selectServerFrom(space, general))
        // The owner's member list now holds the guest (the mention list).
        settle(owner.selectServerFrom(space, general))
    }

    function test_sendInAChannelAndADirectConversation() {
        const composer = channelComposer()
        const seen = createTemporaryObject(itemsComponent, testCase, { state: guest, channel: general })
        const field = typeInto(composer, "first line")
        // Shift+Enter breaks the line; Enter sends, and the field empties at once.
        keyClick(Qt.Key_Return, Qt.ShiftModifier)
        keyClicks("second line")
        verify(findChild(composer, "composerSend").visible)
        verify(!findChild(composer, "composerVoice").visible)
        keyClick(Qt.Key_Return)
        compare(field.text, "")
        verify(findChild(composer, "composerVoice").visible)
        arrived(seen, function(r) { return r.body === "first line\nsecond line" && r.from === owner.myId })

        // Only spaces: the send button shows, but nothing goes and the
        // spaces stay.
        keyClicks("   ")
        verify(findChild(composer, "composerSend").visible)
        mouseClick(findChild(composer, "composerSend"))
        compare(field.text, "   ")
        verify(!composer.model.sending)

        // A direct conversation: the send button sends to the peer.
        settle(owner.startDmByHandleFrom("cm_guest"))
        guest.selectDm(owner.myId)
        const direct = createTemporaryObject(composerComponent, testCase, { state: owner, peer: guest.myId })
        const seenDirect = createTemporaryObject(itemsComponent, testCase, { state: guest, peer: owner.myId })
        typeInto(direct, "hello in private")
        mouseClick(findChild(direct, "composerSend"))
        arrived(seenDirect, function(r) { return r.body === "hello in private" })

        // A send the server refuses gives the trimmed text back, and the
        // reply stays.
        const nowhere = createTemporaryObject(composerComponent, testCase, {
            state: owner, channel: { id: 987654321, name: "gone" }, serverId: space
        })
        nowhere.startReply({ key: "k1", from: guest.myId })
        const lost = typeInto(nowhere, "  lost message ")
        keyClick(Qt.Key_Return)
        tryCompare(lost, "text", "lost message", 20000)
        verify(!nowhere.model.sending)
        verify(findChild(nowhere, "composerBanner").visible)
    }

    function test_pickedMentionArrivesAsTheUsersId() {
        const composer = channelComposer()
        const seen = createTemporaryObject(itemsComponent, testCase, { state: guest, channel: general })
        const field = typeInto(composer, "ping @CM_G")
        let entry = null
        tryVerify(function() {
            entry = findChild(composer, "mentionSuggestion_cm_guest")
            return entry !== null && entry.visible
        }, 20000)
        waitForItemPolished(entry.parent)
        mouseClick(entry)
        compare(field.text, "ping @cm_guest ")
        compare(field.cursorPosition, field.length)
        verify(!findChild(composer, "mentionSuggestions").visible)
        keyClicks("now")
        keyClick(Qt.Key_Return)
        const row = arrived(seen, function(r) { return r.body === "ping @cm_guest now" })
        compare(row.mentions.length, 1)
        compare(Number(row.mentions[0]), guest.myId)
        compare(row.mentionsMe, true)

        // An at sign inside a word lists nobody.
        typeInto(composer, "mail me at a@cm_g")
        verify(!findChild(composer, "mentionSuggestions").visible)
    }

    function test_replyEditAndEscape() {
        const composer = channelComposer()
        const mine = createTemporaryObject(itemsComponent, testCase, { state: owner, channel: general })
        const seen = createTemporaryObject(itemsComponent, testCase, { state: guest, channel: general })
        const field = typeInto(composer, "to be answered")
        keyClick(Qt.Key_Return)
        const original = arrived(mine, function(r) { return r.body === "to be answered" }, "original")

        // The guest answers it through its own composer.
        const answer = createTemporaryObject(composerComponent, testCase, {
            state: guest, channel: { id: general, name: "general" }, serverId: space
        })
        answer.startReply({ key: original.itemKey, from: original.from, body: original.body })
        compare(findChild(answer, "composerBannerLabel").text, "Replying")
        verify(findChild(answer, "composerBanner").visible)
        verify(findChild(answer, "composerBannerName").visible)
        const answerField = findChild(answer, "composerField")
        tryVerify(function() { return answerField.activeFocus })
        keyClicks("an answer")
        keyClick(Qt.Key_Return)
        const reply = arrived(mine, function(r) { return r.body === "an answer" }, "reply")
        compare(reply.replyTo, original.itemKey)
        compare(reply.from, guest.myId)
        tryVerify(function() { return !findChild(answer, "composerBanner").visible })

        // Escape ends a reply and keeps the text; the close button the same.
        answer.startReply({ key: original.itemKey, from: original.from })
        keyClicks("kept")
        keyClick(Qt.Key_Escape)
        verify(!findChild(answer, "composerBanner").visible)
        compare(answerField.text, "kept")
        answer.startReply({ key: original.itemKey, from: original.from })
        waitForItemPolished(findChild(answer, "composerBanner").parent)
        mouseClick(findChild(answer, "composerCancel"))
        verify(!findChild(answer, "composerBanner").visible)
        compare(answerField.text, "kept")

        // The owner edits the original: the field takes its body, the "+"
        // button goes, and the save reaches the guest.
        composer.startEdit({ key: original.itemKey, from: original.from, body: original.body })
        compare(field.text, "to be answered")
        compare(findChild(composer, "composerBannerLabel").text, "Editing message")
        verify(!findChild(composer, "composerPlus").visible)
        compare(findChild(composer, "composerSend").tooltip, "Save")
        keyClicks(", edited")
        keyClick(Qt.Key_Return)
        const edited = arrived(seen, function(r) {
            return r.itemKey === original.itemKey && r.body === "to be answered, edited"
        }, "edit")
        compare(edited.edited, true)
        tryVerify(function() { return !findChild(composer, "composerBanner").visible })
        verify(findChild(composer, "composerPlus").visible)
        // The saved edit leaves an empty field: the voice button is back.
        compare(field.text, "")
        verify(findChild(composer, "composerVoice").visible)
        verify(!findChild(composer, "composerSend").visible)

        // Escape during an edit ends it and empties the field.
        composer.startEdit({ key: original.itemKey, body: "draft" })
        compare(field.text, "draft")
        keyClick(Qt.Key_Escape)
        compare(field.text, "")
        verify(!findChild(composer, "composerBanner").visible)
    }

    function openPlusEntry(composer, result) {
        mouseClick(findChild(composer, "composerPlus"))
        let entry = null
        tryVerify(function() {
            const sheet = popup("plusMenu")
            entry = sheet ? findChild(sheet.contentItem, "plusEntry_" + result) : null
            return sheet !== null && sheet.opened && entry !== null
        })
        waitForItemPolished(entry.parent)
        mouseClick(entry)
    }

    function test_pollAndEventThroughTheirDialogs() {
        const composer = channelComposer()
        const seen = createTemporaryObject(itemsComponent, testCase, { state: guest, channel: general })

        // The poll: two empty options at first and no remove buttons; an
        // empty question or a single option cannot be posted.
        openPlusEntry(composer, "poll")
        let dialog = null
        tryVerify(function() { dialog = popup("pollDialog"); return dialog !== null && dialog.opened })
        waitForItemPolished(dialog.contentItem)
        const post = findChild(dialog.contentItem, "pollPost")
        verify(!post.enabled)
        verify(!findChild(dialog.contentItem, "pollOptionRemove_0").visible)
        findChild(dialog.contentItem, "pollQuestion").text = "   "
        findChild(dialog.contentItem, "pollOption_0").text = "Tea"
        findChild(dialog.contentItem, "pollOption_1").text = "Coffee"
        verify(!post.enabled)
        findChild(dialog.contentItem, "pollQuestion").text = "  Which one? "
        verify(post.enabled)
        findChild(dialog.contentItem, "pollOption_1").text = " "
        verify(!post.enabled)
        // A third option brings remove buttons; the empty one is left out.
        mouseClick(findChild(dialog.contentItem, "pollAddOption"))
        tryVerify(function() { return findChild(dialog.contentItem, "pollOption_2") !== null })
        verify(findChild(dialog.contentItem, "pollOptionRemove_0").visible)
        findChild(dialog.contentItem, "pollOption_2").text = "Water"
        verify(post.enabled)
        mouseClick(findChild(dialog.contentItem, "pollMultiple"))
        mouseClick(post)
        const poll = arrived(seen, function(r) { return r.content === "poll" })
        compare(poll.poll.question, "Which one?")
        compare(poll.poll.options, ["Tea", "Water"])
        compare(poll.poll.multi, true)

        // The event: no title, no post; the date and time pickers change
        // only their own part.
        openPlusEntry(composer, "event")
        tryVerify(function() { dialog = popup("eventDialog"); return dialog !== null && dialog.opened })
        waitForItemPolished(dialog.contentItem)
        const postEvent = findChild(dialog.contentItem, "eventPost")
        verify(!postEvent.enabled)
        findChild(dialog.contentItem, "eventTitle").text = "  "
        verify(!postEvent.enabled)
        findChild(dialog.contentItem, "eventTitle").text = " Picnic "
        verify(postEvent.enabled)
        const draft = dialog.draft
        const timeBefore = draft.timeText

        mouseClick(findChild(dialog.contentItem, "eventDate"))
        let dates = null
        tryVerify(function() { dates = popup("datePicker"); return dates !== null && dates.opened })
        waitForItemPolished(dates.contentItem)
        mouseClick(findChild(dates.contentItem, "dateNext"))
        tryCompare(dates, "month", draft.month === 12 ? 1 : draft.month + 1)
        waitForItemPolished(findChild(dates.contentItem, "dateGrid"))
        const shownMonth = dates.month
        const shownYear = dates.year
        mouseClick(findChild(dates.contentItem, "dateDay_15"))
        tryVerify(function() { return popup("datePicker") === null })
        compare(draft.dateText, "15/" + shownMonth + "/" + shownYear)
        compare(draft.timeText, timeBefore)

        const dateBefore = draft.dateText
        mouseClick(findChild(dialog.contentItem, "eventTime"))
        let times = null
        tryVerify(function() { times = popup("timePicker"); return times !== null && times.opened })
        waitForItemPolished(times.contentItem)
        // The hour 18 on the inner ring, then 30 minutes.
        mouseClick(findChild(times.contentItem, "timeHour_18"))
        compare(times.hour, 18)
        compare(times.mode, "minute")
        mouseClick(findChild(times.contentItem, "timeMinute_30"))
        compare(times.minute, 30)
        mouseClick(findChild(times.contentItem, "timeOk"))
        tryCompare(draft, "timeText", "18:30")
        compare(draft.dateText, dateBefore)

        findChild(dialog.contentItem, "eventPlace").text = " Park "
        mouseClick(postEvent)
        const event = arrived(seen, function(r) { return r.content === "event" })
        compare(event.event.title, "Picnic")
        compare(event.event.where, "Park")
        const when = new Date(Number(event.event.when))
        compare(when.getHours(), 18)
        compare(when.getMinutes(), 30)
        compare(when.getDate(), 15)

        // A game goes at once; a photo waits on its picker (sending is
        // refused meanwhile) and a dismissed picker adds nothing.
        openPlusEntry(composer, "game")
        arrived(seen, function(r) { return r.content === "game" })
        let answer = null
        Screens.filePickerHook = function(photo, reply) { answer = reply }
        openPlusEntry(composer, "photo")
        tryVerify(function() { return answer !== null })
        verify(composer.model.uploading)
        verify(findChild(composer, "composerUploading").visible)
        Screens.filePickerHook = null
        answer(undefined)
        tryVerify(function() { return !composer.model.uploading })
        compare(composer.model.attachments.length, 0)
    }
}
