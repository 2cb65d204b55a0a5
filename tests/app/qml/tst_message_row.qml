import QtQuick
import QtTest
import App

// The message row's toolbar and action sheet on two real sessions in one
// space: the owner reacts, pins and deletes the member's message through
// the row, and the member's state sees each change.
TestCase {
    id: testCase
    name: "MessageRow"
    when: windowShown
    // Clicks and hovers reach only shown items.
    visible: true
    width: 900
    height: 700

    Component {
        id: listComponent
        ListView {
            id: list
            property var state
            property var channel
            readonly property alias items: chatItems
            y: 60
            width: 900
            height: 600
            ChatItems {
                id: chatItems
                state: list.state
                channel: list.channel
            }
            model: chatItems.rows
            delegate: Item {
                required property var row
                width: list.width
                height: row.kind === "item" ? message.height : 24
                MessageRow {
                    id: message
                    visible: parent.row.kind === "item"
                    width: parent.width
                    state: list.state
                    chat: chatItems
                    row: parent.row.kind === "item" ? parent.row : null
                }
            }
        }
    }
    Component {
        id: pinsComponent
        PinsList {}
    }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }
    // The row map of the message with the body, or null.
    function rowWith(items, body) {
        for (let i = 0; i < items.rows.count; ++i) {
            const r = items.rows.get(i)
            if (r.kind === "item" && r.body === body)
                return r
        }
        return null
    }
    function windowChild(name) {
        return findChild(testCase.Window.window.contentItem, name)
    }
    function openSheet(rowItem) {
        mouseClick(rowItem, rowItem.width / 2, 20, Qt.RightButton)
        let sheet = null
        tryVerify(function() { sheet = windowChild("messageSheet"); return sheet !== null && sheet.opened })
        return sheet
    }

    function test_reactPinAndDeleteReachThePeer() {
        const owner = testBackend.signIn("mr_owner")
        const member = testBackend.signIn("mr_member")
        verify(owner !== null && member !== null)
        waitFor(owner.createServerFrom("Row Space"))
        const channel = owner.channelId
        const code = testBackend.invite("mr_owner", owner.serverId)
        verify(code !== "")
        waitFor(member.joinServerFrom(code))
        waitFor(member.selectChannelFrom(channel))
        const text = "hello from the member"
        waitFor(member.sendRawFrom(text, channel, null))

        const ownerList = createTemporaryObject(listComponent, testCase, {state: owner, channel: channel})
        const memberList = createTemporaryObject(listComponent, testCase, {state: member, channel: channel, visible: false})
        tryVerify(function() { return rowWith(ownerList.items, text) !== null }, 20000)
        const key = rowWith(ownerList.items, text).key
        let rowItem = null
        tryVerify(function() { rowItem = findChild(ownerList, "messageRow_" + key); return rowItem !== null })
        waitForRendering(ownerList)

        // Hovering shows the toolbar with the first three quick reactions.
        const toolbar = findChild(rowItem, "messageToolbar")
        verify(!toolbar.visible)
        mouseMove(rowItem, rowItem.width / 2, rowItem.height / 2)
        tryVerify(function() { return toolbar.visible })
        compare(findChild(rowItem, "toolReact_0").tip, "React 👍")
        compare(findChild(rowItem, "toolReact_2").tip, "React 😂")
        verify(findChild(rowItem, "toolDelete").visible)
        verify(!findChild(rowItem, "toolEdit").visible)

        // Reply hands the composer the item's key and author.
        let replied = null
        rowItem.replyRequested.connect(function(item) { replied = item })
        mouseClick(findChild(rowItem, "toolReply"))
        verify(replied !== null)
        compare(replied.key, rowWith(ownerList.items, text).itemKey)
        compare(replied.from, member.myId)

        // A reaction from the toolbar reaches the member; its chip takes it back.
        mouseMove(rowItem, rowItem.width / 2, rowItem.height / 2)
        tryVerify(function() { return toolbar.visible })
        mouseClick(findChild(rowItem, "toolReact_0"))
        tryVerify(function() {
            const r = rowWith(memberList.items, text)
            return r !== null && r.reactions.length === 1 && r.reactions[0].emoji === "👍" && r.reactions[0].count === 1
        }, 20000)
        let chip = null
        tryVerify(function() { chip = findChild(rowItem, "reaction_👍"); return chip !== null && chip.mine })
        mouseClick(chip)
        tryVerify(function() { const r = rowWith(memberList.items, text); return r !== null && r.reactions.length === 0 }, 20000)

        // "Pin" in the sheet pins on the server: the row shows the mark and
        // the member's pins hold the message.
        let sheet = openSheet(rowItem)
        const pin = findChild(sheet.contentItem, "sheetPin")
        compare(pin.label, "Pin")
        verify(findChild(sheet.contentItem, "sheetDelete").visible)
        verify(findChild(sheet.contentItem, "sheetCopy").visible)
        verify(!findChild(sheet.contentItem, "sheetEdit").visible)
        compare(findChild(sheet.contentItem, "sheetThread").label, "Reply in thread")
        mouseClick(pin)
        tryVerify(function() { return windowChild("messageSheet") === null })
        tryVerify(function() { return findChild(rowItem, "pinnedMark").visible }, 20000)
        const pins = createTemporaryObject(pinsComponent, testCase, {state: member, channelId: channel})
        pins.load()
        tryCompare(pins, "phase", "list", 20000)
        compare(pins.rows.count, 1)
        sheet = openSheet(rowItem)
        compare(findChild(sheet.contentItem, "sheetPin").label, "Unpin")
        sheet.close()
        tryVerify(function() { return windowChild("messageSheet") === null })

        // Delete asks first: "Cancel" keeps the message, "Delete" removes it
        // for the member too.
        mouseMove(rowItem, rowItem.width / 2, rowItem.height / 2)
        tryVerify(function() { return toolbar.visible })
        mouseClick(findChild(rowItem, "toolDelete"))
        let dialog = null
        tryVerify(function() { dialog = windowChild("confirmDialog"); return dialog !== null && dialog.opened })
        compare(dialog.title, "Delete message?")
        compare(dialog.text, "It disappears for everyone.")
        mouseClick(findChild(dialog, "confirmCancel"))
        tryVerify(function() { return windowChild("confirmDialog") === null })
        verify(rowWith(ownerList.items, text) !== null)

        mouseMove(rowItem, rowItem.width / 2, rowItem.height / 2)
        tryVerify(function() { return toolbar.visible })
        mouseClick(findChild(rowItem, "toolDelete"))
        tryVerify(function() { dialog = windowChild("confirmDialog"); return dialog !== null && dialog.opened })
        mouseClick(findChild(dialog, "confirmAction"))
        tryVerify(function() { return rowWith(memberList.items, text) === null }, 20000)
        tryVerify(function() { return rowWith(ownerList.items, text) === null }, 20000)
    }
}
