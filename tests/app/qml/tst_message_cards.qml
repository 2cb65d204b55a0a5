import QtQuick
import QtTest
import App

// The message cards on two real sessions in one space: a vote, an answer
// and a move made through one member's card reach the other member's card,
// and the emoji sheet answers the emoji picked.
TestCase {
    id: testCase
    name: "MessageCards"
    when: windowShown
    // Clicks reach only shown items.
    visible: true
    width: 1000
    height: 760

    Component {
        id: listComponent
        ListView {
            id: list
            property var state
            property var channel
            readonly property alias items: chatItems
            y: 20
            width: 480
            height: 720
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
        id: pollDraft
        PollDraft {}
    }
    Component {
        id: eventDraft
        EventDraft {}
    }
    Component {
        id: composerModel
        ComposerModel {}
    }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }
    // The row map of the one item whose content is `content`, or null.
    function rowOf(items, content) {
        for (let i = 0; i < items.rows.count; ++i) {
            const r = items.rows.get(i)
            if (r.kind === "item" && r.content === content)
                return r
        }
        return null
    }
    // Two members of a new space, each with a list of its channel side by
    // side, after `message` is posted by the first.
    function twoSides(prefix, message) {
        const owner = testBackend.signIn(prefix + "_owner")
        const member = testBackend.signIn(prefix + "_member")
        verify(owner !== null && member !== null)
        waitFor(owner.createServerFrom(prefix + " Space"))
        const channel = owner.channelId
        const code = testBackend.invite(prefix + "_owner", owner.serverId)
        verify(code !== "")
        waitFor(member.joinServerFrom(code))
        waitFor(member.selectChannelFrom(channel))
        waitFor(owner.sendRawFrom(message, channel, null))
        const ownerList = createTemporaryObject(listComponent, testCase, {state: owner, channel: channel})
        const memberList = createTemporaryObject(listComponent, testCase, {state: member, channel: channel, x: 500})
        return {owner: owner, member: member, ownerList: ownerList, memberList: memberList}
    }
    // The shown card of the first item row of `content` in the list.
    function cardIn(list, content, cardName) {
        let card = null
        tryVerify(function() {
            const r = rowOf(list.items, content)
            if (r === null)
                return false
            const rowItem = findChild(list, "messageRow_" + r.key)
            card = rowItem ? findChild(rowItem, cardName) : null
            return card !== null && card.visible && card.height > 0
        }, 20000)
        waitForRendering(list)
        return card
    }

    function test_pollVoteReachesTheOtherSide() {
        const draft = createTemporaryObject(pollDraft, testCase)
        draft.question = "Lunch?"
        draft.setOption(0, "Pizza")
        draft.setOption(1, "Soup")
        const sides = twoSides("mc_poll", draft.message())
        const ownerCard = cardIn(sides.ownerList, "poll", "pollCard")
        const memberCard = cardIn(sides.memberList, "poll", "pollCard")
        compare(findChild(ownerCard, "pollFooter").text, "0 votes")
        compare(findChild(ownerCard, "pollHint").text, "Pick one")

        // The owner's vote shows on the member's card.
        mouseClick(findChild(ownerCard, "pollOption_1"))
        tryVerify(function() {
            const p = rowOf(sides.memberList.items, "poll").poll
            return p.rows[1].count === 1 && p.footer === "1 vote" && !p.rows[1].chosen
        }, 20000)
        tryCompare(findChild(findChild(memberCard, "pollOption_1"), "pollCount"), "text", "1")
        // The member's vote for the other option: two people, half each.
        mouseClick(findChild(memberCard, "pollOption_0"))
        tryVerify(function() {
            const p = rowOf(sides.ownerList.items, "poll").poll
            return p.rows[0].count === 1 && p.rows[0].share === 0.5 && p.footer === "2 votes"
        }, 20000)
        // The owner's own choice tapped again withdraws it.
        mouseClick(findChild(ownerCard, "pollOption_1"))
        tryVerify(function() {
            const p = rowOf(sides.memberList.items, "poll").poll
            return p.rows[1].count === 0 && p.footer === "1 vote"
        }, 20000)
    }

    function test_eventAnswerReachesTheOtherSide() {
        const draft = createTemporaryObject(eventDraft, testCase)
        draft.title = "Meetup"
        draft.place = "The park"
        draft.openAtMs(Date.now())
        const sides = twoSides("mc_event", draft.message())
        const ownerCard = cardIn(sides.ownerList, "event", "eventCard")
        const memberCard = cardIn(sides.memberList, "event", "eventCard")
        compare(findChild(ownerCard, "eventPlace").text, "The park")
        verify(!findChild(ownerCard, "eventGoing").visible)

        mouseClick(findChild(memberCard, "eventAnswer_yes"))
        tryVerify(function() {
            const e = rowOf(sides.ownerList.items, "event").event
            return e.yes === 1 && e.goingLabel === "Going 1" && e.avatars.length === 1
                   && e.avatars[0] === sides.member.myId && e.mine === ""
        }, 20000)
        tryVerify(function() { return findChild(ownerCard, "eventGoing").visible })
        tryCompare(findChild(memberCard, "eventAnswer_yes"), "mine", true)
        // A change of mind replaces the answer.
        mouseClick(findChild(memberCard, "eventAnswer_no"))
        tryVerify(function() {
            const e = rowOf(sides.ownerList.items, "event").event
            return e.yes === 0 && e.no === 1 && e.cantLabel === "Can't 1"
        }, 20000)
    }

    function test_gameMovesReachTheOtherSide() {
        const composer = createTemporaryObject(composerModel, testCase)
        const sides = twoSides("mc_game", composer.gameMessage())
        const ownerCard = cardIn(sides.ownerList, "game", "gameCard")
        const memberCard = cardIn(sides.memberList, "game", "gameCard")
        compare(findChild(ownerCard, "gameStatus").text, "Waiting for someone to play…")
        verify(findChild(memberCard, "gameStatus").text.indexOf("Tap a square to play ") === 0)

        // The creator moves first; the member answers and becomes the second player.
        mouseClick(findChild(ownerCard, "gameCell_4"))
        tryVerify(function() {
            const g = rowOf(sides.memberList.items, "game").game
            return g.board[4].mark === "✕" && g.board[0].playable && g.myTurn
        }, 20000)
        mouseClick(findChild(memberCard, "gameCell_0"))
        tryVerify(function() {
            const g = rowOf(sides.ownerList.items, "game").game
            return g.board[0].mark === "◯" && g.second === sides.member.myId && g.status === "Your turn"
        }, 20000)
        // The member's own move comes back to them too: now it is the owner's turn.
        tryVerify(function() {
            const g = rowOf(sides.memberList.items, "game").game
            return g.status.endsWith("'s turn") && !g.myTurn
        }, 20000)
        tryCompare(findChild(memberCard, "gameStatus"), "text", rowOf(sides.memberList.items, "game").game.status)
        // A taken cell plays nothing.
        verify(!rowOf(sides.ownerList.items, "game").game.board[4].playable)
    }

    function test_emojiSheetAnswersThePick() {
        const state = testBackend.signIn("mc_sheet")
        verify(state !== null)
        let picked = undefined
        const sheet = Screens.pickEmoji(testCase, state, null, function(emoji) { picked = emoji })
        verify(sheet !== null)
        tryVerify(function() { return sheet.opened })
        // Without a server: the built-in list alone, without headings.
        verify(!findChild(sheet.contentItem, "emojiServerHeading").visible)
        verify(!findChild(sheet.contentItem, "emojiBuiltInHeading").visible)
        waitForRendering(sheet.contentItem)
        const heart = findChild(sheet.contentItem, "pickEmoji_2")
        verify(heart !== null)
        verify(findChild(sheet.contentItem, "pickEmoji_95") !== null)
        mouseClick(heart)
        tryVerify(function() { return picked !== undefined })
        compare(picked, "❤️")

        // The sticker sheet of a server without stickers says so.
        let sticker = null
        let answered = false
        const stickers = Screens.pickSticker(testCase, state, 1, function(s) { sticker = s; answered = true })
        tryVerify(function() { return stickers.opened })
        verify(findChild(stickers.contentItem, "stickerPickerEmpty").visible)
        stickers.close()
        tryVerify(function() { return answered })
        compare(sticker, undefined)
    }

    Component {
        id: settingsComponent
        EmojiSettings {
            width: 700
            height: 600
        }
    }

    function test_serverEmojiInTheSheetAndOnTheSettingsPage() {
        const owner = testBackend.signIn("mc_emo_owner")
        const member = testBackend.signIn("mc_emo_member")
        verify(owner !== null && member !== null)
        waitFor(owner.createServerFrom("Emoji Space"))
        const space = owner.serverId
        const code = testBackend.invite("mc_emo_owner", space)
        waitFor(member.joinServerFrom(code))
        waitFor(member.selectServerFrom(space, null))
        verify(testBackend.addEmoji("mc_emo_owner", space, "party", false))
        verify(testBackend.addEmoji("mc_emo_owner", space, "wave", true))
        verify(testBackend.loadEmojis("mc_emo_member", space))

        // The member's emoji sheet: the server's emoji under its heading,
        // the sticker left out; a tap answers its ":name:".
        let picked = undefined
        const sheet = Screens.pickEmoji(testCase, member, space, function(emoji) { picked = emoji })
        tryVerify(function() { return sheet.opened })
        verify(findChild(sheet.contentItem, "emojiServerHeading").visible)
        verify(findChild(sheet.contentItem, "emojiBuiltInHeading").visible)
        verify(findChild(sheet.contentItem, "pickServerEmoji_wave") === null)
        waitForRendering(sheet.contentItem)
        mouseClick(findChild(sheet.contentItem, "pickServerEmoji_party"))
        tryVerify(function() { return picked !== undefined })
        compare(picked, ":party:")

        // The sticker sheet answers the sticker's record.
        let sticker = undefined
        const stickers = Screens.pickSticker(testCase, member, space, function(s) { sticker = s })
        tryVerify(function() { return stickers.opened })
        verify(!findChild(stickers.contentItem, "stickerPickerEmpty").visible)
        waitForRendering(stickers.contentItem)
        mouseClick(findChild(stickers.contentItem, "pickSticker_wave"))
        tryVerify(function() { return sticker !== undefined })
        compare(sticker.name, "wave")
        verify(String(sticker.media).indexOf("media:") === 0)

        // The settings page: the member sees both sections without the
        // controls; the owner has the add buttons and the delete marks.
        const theirs = createTemporaryObject(settingsComponent, testCase, {state: member})
        tryVerify(function() { return findChild(theirs, "emojiTile_party") !== null })
        verify(findChild(theirs, "emojiTile_wave") !== null)
        verify(!findChild(theirs, "addEmoji").visible)
        verify(!findChild(theirs, "addSticker").visible)
        verify(!findChild(theirs, "deleteEmoji_party").visible)
        theirs.destroy()
        const mine = createTemporaryObject(settingsComponent, testCase, {state: owner})
        tryVerify(function() { return findChild(mine, "emojiTile_party") !== null })
        verify(findChild(mine, "addEmoji").visible && findChild(mine, "addEmoji").enabled)
        verify(findChild(mine, "addSticker").visible)
        waitForRendering(mine)
        // Deleting takes the tile away, here and in the member's list.
        mouseClick(findChild(mine, "deleteEmoji_party"))
        tryVerify(function() { return findChild(mine, "emojiTile_party") === null }, 20000)
        verify(findChild(mine, "emojiEmpty").visible)
        verify(testBackend.loadEmojis("mc_emo_member", space))
        const again = Screens.pickEmoji(testCase, member, space, function() {})
        tryVerify(function() { return again.opened })
        verify(!findChild(again.contentItem, "emojiServerHeading").visible)
        again.close()
    }
}
