import QtQuick
import QtTest
import App

// Names, topics, status lines and sticker names that hold markup and the
// address of a picture: every screen and tooltip shows them as the literal
// text, and nothing connects to that address.
TestCase {
    id: testCase
    name: "PlainText"
    when: windowShown
    // Hovering reaches only shown items.
    visible: true
    width: 1280
    height: 800

    Component {
        id: homeComponent
        HomeScreen {}
    }
    Component {
        id: iconComponent
        ServerIcon {}
    }

    function waitFor(call) {
        let done = false
        let failure = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(error) { failure = error; done = true })
        tryVerify(function() { return done }, 20000)
        compare(failure, "")
    }

    // Whether some text in the window shows the marker; no text may read
    // it as markup.
    function showsPlain(what) {
        const found = testBackend.textsHolding(testCase, "<b>")
        compare(found.markup, [], what)
        return found.seen > 0
    }

    // Hovers the item of that name, when it is shown, until its tooltip is open.
    function hover(root, name) {
        const item = findChild(root, name)
        if (item === null || !item.visible)
            return
        mouseMove(item)
        tryVerify(function() { const tip = findChild(item, "plainToolTip"); return tip !== null && tip.opened },
                  5000, name)
        mouseMove(testCase, 1, 1)
    }

    function test_namesStayPlain() {
        const port = testBackend.trapPort()
        verify(port > 0)
        const marker = "<b>Bold</b><img src=\"http://127.0.0.1:" + port + "/x.png\">"
        const ids = testBackend.seedNames("plain_text", marker)
        verify(ids.space !== undefined)
        const s = testBackend.signIn("plain_text")
        waitFor(s.createGroupFrom(marker, [ids.peer]))
        const group = s.serverId
        waitFor(s.startDmByHandleFrom("plain_text_peer"))
        waitFor(s.sendRawFrom(marker, null, ids.peer))

        const screen = createTemporaryObject(homeComponent, testCase, {state: s, width: 1280, height: 800})
        verify(screen !== null)
        // Each view, and what shows once it has loaded.
        function shows(name, text) {
            return function() { const item = findChild(screen, name); return item !== null && item.visible && (text === undefined || item.text === text) }
        }
        const views = [
            {what: "home", open: function() { s.selectHome() }, ready: shows("homeInbox"), phone: true},
            {what: "channel", open: function() { waitFor(s.selectServerFrom(ids.space, ids.channel)) },
             ready: shows("messageSticker"), tips: ["chatSubtitle", "messageSticker"], phone: true},
            {what: "group", open: function() { waitFor(s.selectServerFrom(group, null)) }, ready: shows("chatTitle", marker)},
            {what: "direct", open: function() { s.selectDm(ids.peer) }, ready: shows("chatPeerName", marker), phone: true},
            {what: "friends", open: function() { s.selectFriends() }, ready: shows("friendsPage")},
        ]
        for (const width of [1280, 600]) {
            screen.width = width
            for (const view of views) {
                if (width < 700 && !view.phone)
                    continue
                const what = view.what + " at " + width
                view.open()
                tryVerify(view.ready, 20000, what)
                waitForRendering(screen)
                verify(showsPlain(what) || width < 700, what)
                for (const name of view.tips || [])
                    hover(screen, name)
                showsPlain(what + ", hovered")
            }
        }

        // The user menu's card; a server's icon in the rail form.
        screen.width = 1280
        s.selectHome()
        waitForRendering(screen)
        mouseClick(findChild(screen, "meMenuButton"))
        const menu = findChild(screen, "meMenuPopup")
        tryVerify(function() { return menu.opened })
        tryCompare(findChild(menu.contentItem, "meCardName"), "text", marker, 20000)
        showsPlain("user menu")
        menu.close()
        // The profile card of the peer in the space: name, handle and status.
        const card = People.showProfileCard(screen, s, ids.peer, ids.space)
        tryVerify(function() { return card.opened })
        tryVerify(function() { const n = findChild(card.contentItem, "cardName"); return n !== null && n.text === marker }, 20000)
        tryVerify(function() { return findChild(card.contentItem, "cardStatusLine").visible }, 20000)
        showsPlain("profile card")
        card.close()
        const icon = createTemporaryObject(iconComponent, testCase,
                                           {state: s, server: {id: ids.space, name: marker, icon: ""}, tooltip: marker, x: 20, y: 300})
        hover(icon, "serverIconPicture")
        showsPlain("server icon")

        compare(testBackend.trapConnections(), 0)
    }
}
