import QtQuick
import QtQuick.Controls
import QtTest
import App

// The shared dialogs on the real QML: the text prompt answers what was
// typed, the confirmation answers true or false, and the new-channel and
// add-a-space dialogs create through a real signed-in state.
TestCase {
    id: testCase
    name: "ComponentsDialogs"
    width: 900
    height: 700
    when: windowShown

    Item { id: view; anchors.fill: parent }

    function field(name) {
        return findChild(Overlay.overlay, name)
    }
    // The names of a state's list model, read through a repeater.
    Repeater { id: rows; Item { required property string name } }
    function namesOf(model) {
        rows.model = model
        const names = []
        for (let i = 0; i < rows.count; ++i)
            names.push(rows.itemAt(i).name)
        return names
    }
    function channelNames(state) { return namesOf(state.channelModel) }

    // Waits until the dialog is open and laid out.
    function shown(dialog) {
        verify(dialog !== null)
        tryCompare(dialog, "opened", true)
        waitForItemPolished(dialog.contentItem)
        return dialog
    }

    function test_askTextReturnsTheTypedText() {
        let answers = []
        let dialog = Dialogs.askText(view, "Message someone", "Username", { action: "Start" },
                                     function(text) { answers.push(text) })
        shown(dialog)
        verify(dialog !== null)
        compare(dialog.title, "Message someone")
        compare(field("askTextAction").text, "Start")
        field("askTextField").text = "  spaced out "
        mouseClick(field("askTextAction"))
        tryCompare(answers, "length", 1)
        compare(answers[0], "  spaced out ")

        // Enter submits the field the same way; an empty text is answered too.
        dialog = Dialogs.askText(view, "Join a space", "Invite code", { hint: "e.g. k7mp2qzd" },
                                 function(text) { answers.push(text) })
        shown(dialog)
        compare(field("askTextAction").text, "OK")
        compare(findChild(field("askTextField"), "fieldHint").text, "e.g. k7mp2qzd")
        tryVerify(function() { return field("askTextField").activeFocus })
        keyClick(Qt.Key_Return)
        tryCompare(answers, "length", 2)
        compare(answers[1], "")

        // Cancel and Escape answer none.
        shown(Dialogs.askText(view, "Add someone", "Username", {}, function(text) { answers.push(text) }))
        mouseClick(field("askTextCancel"))
        tryCompare(answers, "length", 3)
        compare(answers[2], undefined)
        dialog = Dialogs.askText(view, "Add someone", "Username", {}, function(text) { answers.push(text) })
        shown(dialog)
        tryVerify(function() { return field("askTextField").activeFocus })
        keyClick(Qt.Key_Escape)
        tryCompare(answers, "length", 4)
        compare(answers[3], undefined)
    }

    function test_confirmAnswersTrueOnlyForTheAction() {
        let answers = []
        let dialog = Dialogs.confirm(view, { title: "Leave space?", text: "You can join again with an invite.",
                                action: "Leave", destructive: true },
                        function(ok) { answers.push(ok) })
        shown(dialog)
        compare(field("confirmAction").text, "Leave")
        compare(field("confirmText").text, "You can join again with an invite.")
        mouseClick(field("confirmAction"))
        tryCompare(answers, "length", 1)
        compare(answers[0], true)
        dialog = Dialogs.confirm(view, { title: "Clear chat?", action: "Clear" },
                                       function(ok) { answers.push(ok) })
        shown(dialog)
        mouseClick(field("confirmCancel"))
        tryCompare(answers, "length", 2)
        compare(answers[1], false)
        dialog = shown(Dialogs.confirm(view, { title: "Again?" }, function(ok) { answers.push(ok) }))
        const frame = findChild(Overlay.overlay, "confirmAction")
        verify(frame !== null)
        keyClick(Qt.Key_Escape)
        tryCompare(answers, "length", 3)
        compare(answers[2], false)

        // Enter presses the button with the focus: the action on opening,
        // Cancel once the focus is there.
        shown(Dialogs.confirm(view, { title: "Delete message?", action: "Delete", destructive: true },
                              function(ok) { answers.push(ok) }))
        tryVerify(function() { return field("confirmAction").activeFocus })
        keyClick(Qt.Key_Return)
        tryCompare(answers, "length", 4)
        compare(answers[3], true)
        shown(Dialogs.confirm(view, { title: "Delete message?", action: "Delete" },
                              function(ok) { answers.push(ok) }))
        field("confirmCancel").forceActiveFocus()
        keyClick(Qt.Key_Enter)
        tryCompare(answers, "length", 5)
        compare(answers[4], false)
    }

    SignalSpy { id: created; signalName: "succeeded" }

    function test_createChannelMakesANormalisedChannel() {
        const state = testBackend.signIn("comp_channels")
        verify(state !== null)
        created.clear()
        created.target = state.createServerFrom("Comp space")
        created.wait(10000)
        tryVerify(function() { return state.serverId !== null }, 10000)

        let dialog = Dialogs.createChannelDialog(view, state, false)
        shown(dialog)
        compare(dialog.title, "New channel")
        verify(field("createChannelEveryone").visible)
        field("createChannelName").text = "  My   Channel "
        mouseClick(field("createChannelCreate"))
        tryVerify(function() { return channelNames(state).indexOf("my-channel") >= 0 }, 10000)

        // A voice channel keeps its spelling; its switches are hidden.
        dialog = Dialogs.createChannelDialog(view, state, false)
        shown(dialog)
        mouseClick(field("createChannelKind_voice"))
        compare(field("createChannelEveryone").visible, false)
        field("createChannelName").text = " Chill Room "
        mouseClick(field("createChannelCreate"))
        tryVerify(function() { return channelNames(state).indexOf("Chill Room") >= 0 }, 10000)

        // A divider dialog starts on the divider; a blank name creates nothing.
        const before = channelNames(state).length
        dialog = Dialogs.createChannelDialog(view, state, true)
        shown(dialog)
        compare(dialog.title, "New divider")
        compare(dialog.draft.kind, "divider")
        field("createChannelName").text = "   "
        mouseClick(field("createChannelCreate"))
        tryVerify(function() { return field("createChannelName") === null })
        wait(0)
        compare(channelNames(state).length, before)
    }

    function test_addServerCreatesASpace() {
        const state = testBackend.signIn("comp_spaces")
        verify(state !== null)
        const dialog = Dialogs.addServerDialog(view, state)
        shown(dialog)
        verify(field("bigOption_join") !== null)
        verify(field("bigOption_explore") !== null)
        mouseClick(field("bigOption_create"))
        tryVerify(function() { return field("askTextField") !== null && field("askTextField").activeFocus })
        waitForItemPolished(field("askTextField").parent)
        compare(field("askTextAction").text, "Create")
        field("askTextField").text = "  Book club  "
        mouseClick(field("askTextAction"))
        tryVerify(function() { return namesOf(state.serverModel).indexOf("Book club") >= 0 }, 10000)
    }
}
