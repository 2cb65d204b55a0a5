import QtQuick
import QtQuick.Controls
import QtTest
import App

// Attachments on two real sessions against the development server: a
// picture picked through the composer (the file dialog answered by the
// test) reaches the other side, shows in its box and opens in the viewer;
// the composer follows an upload part by part; a cancelled pick adds
// nothing; a file's name cannot hide its extension;
// without a sound server the voice button says there is no input device.
TestCase {
    id: testCase
    name: "Attachments"
    width: 900
    height: 700
    when: windowShown
    visible: true

    Component {
        id: composerComponent
        Composer { width: 700 }
    }
    Component {
        id: itemsComponent
        ChatItems {}
    }
    Component {
        id: viewComponent
        AttachmentView {}
    }
    Component {
        id: hostComponent
        ToastHost { duration: 60000 }
    }

    property var owner: null
    property var guest: null
    property var space
    property var general
    property var previousHost: null

    function settle(call) {
        verify(call !== null)
        let done = false
        let error = ""
        call.succeeded.connect(function() { done = true })
        call.failed.connect(function(e) { error = e; done = true })
        tryVerify(function() { return done }, 20000)
        compare(error, "")
    }
    function popup(name) {
        return findChild(testCase.Window.window.contentItem, name)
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

    function initTestCase() {
        owner = testBackend.signIn("at_owner")
        guest = testBackend.signIn("at_guest")
        verify(owner !== null && guest !== null)
        settle(owner.createServerFrom("Attach Space"))
        space = owner.serverId
        general = owner.channelId
        settle(guest.joinServerFrom(testBackend.invite("at_owner", space)))
        settle(guest.selectServerFrom(space, general))
    }
    function init() { previousHost = Ui.toastHost }
    function cleanup() {
        Screens.filePickerHook = null
        Ui.toastHost = previousHost
        const viewer = popup("imageViewer")
        if (viewer)
            viewer.close()
    }

    function test_aPickedPictureReachesTheOtherSideAndOpens() {
        const composer = createTemporaryObject(composerComponent, testCase, {
            state: owner, channel: { id: general, name: "general" }, serverId: space
        })
        const picture = testBackend.writePicture("sunrise.png", 640, 400)
        let asked = []
        Screens.filePickerHook = function(photo, answer) {
            asked.push(photo)
            answer(picture)
        }
        openPlusEntry(composer, "photo")
        tryVerify(function() { return findChild(composer, "composerAttachment_0") !== null }, 20000)
        compare(asked, [true])
        compare(composer.model.uploading, false)
        const chip = composer.model.attachments[0]
        compare(chip.k, "image")
        compare(chip.n, "sunrise.png")
        compare(chip.w, 640)
        compare(chip.h, 400)
        mouseClick(findChild(composer, "composerSend"))

        const items = createTemporaryObject(itemsComponent, testCase, { state: guest, channel: general })
        let row = null
        tryVerify(function() {
            for (let i = 0; i < items.rows.count; ++i) {
                const r = items.rows.get(i)
                if (r.kind === "item" && r.attachments && r.attachments.length === 1)
                    row = r
            }
            return row !== null
        }, 20000)
        const view = createTemporaryObject(viewComponent, testCase, {
            state: guest, attachment: row.attachments[0]
        })
        const box = findChild(view, "imageAttachment")
        verify(box !== null)
        compare(box.width, 320)
        compare(box.height, 200)
        tryVerify(function() { return box.loaded }, 20000)
        mouseClick(box)
        tryVerify(function() { const v = popup("imageViewer"); return v !== null && v.opened })
        const shown = findChild(popup("imageViewer"), "imageViewerPicture")
        tryVerify(function() { return shown.status === 1 })
        compare(shown.declaredSize, Qt.size(640, 400))
        mouseClick(findChild(popup("imageViewer"), "imageViewerClose"))
        tryVerify(function() { return popup("imageViewer") === null || !popup("imageViewer").opened })
    }

    // The composer shows a spinner until the core's first report, then the
    // share stored, rising part by part to the whole; the upload's row goes
    // when it ends.
    function test_theComposerFollowsAnUploadPartByPart() {
        const composer = createTemporaryObject(composerComponent, testCase, {
            state: owner, channel: { id: general, name: "general" }, serverId: space
        })
        const file = testBackend.writeNoise("report.bin", 3 * 1048576 + 17)
        verify(String(file).length > 0)
        let answer = null
        Screens.filePickerHook = function(photo, reply) { answer = reply }
        openPlusEntry(composer, "file")
        tryVerify(function() { return answer !== null })
        const indicator = findChild(composer, "composerUpload_0")
        verify(indicator !== null)
        compare(indicator.kind, "file")
        verify(!indicator.determinate)
        verify(findChild(indicator, "composerUpload_0_spinner").visible)
        verify(!findChild(indicator, "composerUpload_0_bar").visible)
        let shares = []
        let determinate = false
        indicator.fractionChanged.connect(function() {
            shares.push(indicator.fraction)
            determinate = determinate || indicator.determinate
        })
        answer(file)
        tryVerify(function() { return composer.model.attachments.length === 1 }, 30000)
        compare(composer.model.attachments[0].n, "report.bin")
        // Seven parts of at most 512 KiB.
        compare(shares.length, 7)
        verify(determinate)
        for (let i = 1; i < shares.length; ++i)
            verify(shares[i] > shares[i - 1], "share " + i + ": " + shares)
        compare(shares[shares.length - 1], 1)
        compare(composer.uploads.count, 0)
        compare(findChild(composer, "composerUpload_0"), null)
    }

    function test_aCancelledPickAddsNothing() {
        const composer = createTemporaryObject(composerComponent, testCase, {
            state: owner, channel: { id: general, name: "general" }, serverId: space
        })
        Screens.filePickerHook = function(photo, answer) { answer(undefined) }
        openPlusEntry(composer, "file")
        tryVerify(function() { return !composer.model.uploading })
        compare(composer.model.attachments.length, 0)
    }

    function test_aFileNameShowsItsRealExtension() {
        const view = createTemporaryObject(viewComponent, testCase, {
            state: guest,
            attachment: { k: "file", n: "\u202Egnp.exe", mt: "image/png", s: 2048, id: "blob:1", key: "00" }
        })
        const name = findChild(view, "fileAttachmentName")
        verify(name !== null)
        compare(name.text, "\u200Egnp.exe")
        compare(findChild(view, "fileAttachmentSize").text, "2 KB")
    }

    function test_noSoundServerMeansNoInputDevice() {
        testBackend.withoutSoundServer()
        const host = createTemporaryObject(hostComponent, testCase.Window.window.contentItem)
        Ui.toastHost = host
        const composer = createTemporaryObject(composerComponent, testCase, {
            state: owner, channel: { id: general, name: "general" }, serverId: space
        })
        const record = findChild(composer, "voiceRecord")
        verify(record !== null && record.visible)
        mouseClick(record)
        const label = findChild(host, "toastText")
        tryVerify(function() { return label.text.indexOf("No input device") === 0 }, 20000)
        tryVerify(function() { return !findChild(composer, "composerVoice").recording })
        verify(record.visible)
    }
}
