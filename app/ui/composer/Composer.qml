// The input box at the foot of a conversation: the suggestion panels, the
// reply or edit banner, the pending attachments and the row of the "+"
// button, the field, the emoji button and the send (or voice) button.
// ComposerModel holds the reply, edit and attachments and sends; the field's
// text lives here.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: composer
    objectName: "composer"
    property var state
    // The channel record map, or undefined in a direct conversation.
    property var channel
    // The direct peer's id, or undefined.
    property var peer
    property var serverId
    // "" outside a thread.
    property string threadRoot
    property bool canPost: true
    property string hint
    signal sent()

    readonly property var channelId: channel ? channel.id : undefined
    readonly property alias model: composerModel
    readonly property alias suggestions: suggestionModel
    readonly property alias uploads: uploadList
    readonly property alias field: field
    readonly property bool editing: composerModel.editTarget !== undefined && composerModel.editTarget !== null
    readonly property bool replying: composerModel.replyTarget !== undefined && composerModel.replyTarget !== null
    // The send button stands in place of the voice button.
    readonly property bool showsSend: composerModel.showsSend

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 16

    function startReply(item) {
        composerModel.replyTo(item)
        focusField()
    }
    function startEdit(item) {
        field.text = composerModel.edit(item)
        field.cursorPosition = field.length
        focusField()
    }
    function focusField() {
        field.forceActiveFocus()
    }
    // Esc and the banner's close: an edit ends with an empty field, a reply
    // ends keeping the text.
    function cancel() {
        if (composerModel.cancel())
            field.text = ""
    }
    function send() {
        if (!composer.canPost)
            return
        const call = composerModel.send(field.text)
        if (!call)
            return
        // The user may go on typing while the message is on its way; a
        // failure puts the sent text back (restoreText).
        field.text = ""
        call.succeeded.connect(function() {
            if (!Ui.mounted(composer))
                return
            composer.focusField()
            composer.sent()
        })
        call.failed.connect(function(error) {
            if (!Ui.mounted(composer))
                return
            Ui.toast(composer, error)
            composer.focusField()
        })
    }
    // Sends a finished message text as it is (polls, events, games,
    // stickers), beside any text message on its way.
    function post(message, done) {
        if (!composer.state || !message)
            return
        const call = composer.state.sendRawFrom(message, composerModel.channelId, composerModel.dmPeer)
        call.succeeded.connect(function() {
            if (done && Ui.mounted(composer))
                done(true)
        })
        call.failed.connect(function(error) {
            if (!Ui.mounted(composer))
                return
            Ui.toast(composer, error)
            if (done)
                done(false)
        })
    }
    // Runs a picker that answers an attachment (or undefined) and adds it.
    function attach(photo) {
        const uploadId = uploadList.begin(photo ? "image" : "file")
        Screens.pickAndUpload(composer, composer.state, photo, function(attachment, error) {
            if (!Ui.mounted(composer))
                return
            if (error !== undefined)
                Ui.toast(composer, error)
            else if (attachment)
                composerModel.addAttachment(attachment)
            uploadList.end(uploadId)
        }, uploadId)
    }
    function insertEmoji() {
        Screens.pickEmoji(composer, composer.state, composer.serverId, function(emoji) {
            if (emoji === undefined || emoji === null || !Ui.mounted(composer))
                return
            const start = field.selectionStart === field.selectionEnd ? field.cursorPosition : field.selectionStart
            const end = field.selectionStart === field.selectionEnd ? field.cursorPosition : field.selectionEnd
            const edited = suggestionModel.insertEmoji(field.text, start, end, String(emoji))
            field.text = edited.text
            field.cursorPosition = edited.caret
            composer.focusField()
        })
    }
    function pickMention(handle) {
        const edited = suggestionModel.pickMention(field.text, field.cursorPosition, handle)
        field.text = edited.text
        field.cursorPosition = edited.caret
        suggestionModel.clear()
        focusField()
    }
    function pickCommand(name) {
        const edited = suggestionModel.pickCommand(name)
        field.text = edited.text
        field.cursorPosition = edited.caret
        suggestionModel.clear()
        focusField()
    }
    function openPlus() {
        const sheet = Ui.openDialog(composer, plusSheet, { entries: suggestionModel.plusEntries })
        if (!sheet)
            return
        sheet.closed.connect(function() {
            const result = sheet.answered ? sheet.answer : undefined
            if (result === undefined || !Ui.mounted(composer))
                return
            if (result === "photo" || result === "file") {
                composer.attach(result === "photo")
            } else if (result === "poll" || result === "event") {
                const dialog = Ui.openDialog(composer, result === "poll" ? pollDialog : eventDialog, {})
                if (dialog)
                    dialog.closed.connect(function() {
                        if (dialog.answered && dialog.answer && Ui.mounted(composer))
                            composer.post(dialog.answer)
                    })
            } else if (result === "game") {
                composer.post(composerModel.gameMessage())
            } else if (result === "sticker") {
                Screens.pickSticker(composer, composer.state, composer.serverId, function(emoji) {
                    if (!emoji || !Ui.mounted(composer))
                        return
                    const message = composerModel.stickerMessage(String(emoji.media), String(emoji.name))
                    // The sticker ends the reply whether or not it goes out.
                    composer.post(message, function() {
                        if (!composer.editing)
                            composerModel.cancel()
                    })
                })
            }
        })
    }
    function _changed() {
        if (field.length > 0 && !composer.editing && composer.state)
            composer.state.sendTyping(composerModel.channelId, composerModel.dmPeer)
        suggestionModel.update(field.text, field.cursorPosition)
    }

    ComposerModel {
        id: composerModel
        state: composer.state ? composer.state : null
        channelId: composer.channelId
        dmPeer: composer.peer
        serverId: composer.serverId
        threadRoot: composer.threadRoot
        fieldEmpty: field.length === 0
        uploading: uploadList.attaching > 0
        onRestoreText: function(text) { field.text = text; field.cursorPosition = field.length }
    }
    UploadList {
        id: uploadList
        state: composer.state ? composer.state : null
    }
    Suggestions {
        id: suggestionModel
        state: composer.state ? composer.state : null
        dmPeer: composerModel.dmPeer
        serverId: composer.serverId
    }
    Component {
        id: plusSheet
        PlusMenu {}
    }
    Component {
        id: pollDialog
        PollDialog {}
    }
    Component {
        id: eventDialog
        EventDialog {}
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 10
        spacing: 6

        CommandSuggestions {
            width: parent.width
            visible: suggestionModel.commands.length > 0
            entries: suggestionModel.commands
            onPicked: function(name) { composer.pickCommand(name) }
        }
        MentionSuggestions {
            width: parent.width
            visible: suggestionModel.mentions.length > 0
            state: composer.state
            serverId: composer.serverId
            entries: suggestionModel.mentions
            onPicked: function(handle) { composer.pickMention(handle) }
        }

        Item {
            id: box
            width: parent.width
            height: inner.implicitHeight + 12

            // A soft shadow under the box on light palettes.
            Rectangle {
                visible: !Theme.dark
                x: 0
                y: 4
                width: parent.width
                height: parent.height
                radius: 22
                color: "#0F1E2230"
            }
            Rectangle {
                visible: !Theme.dark
                x: -2
                y: 3
                width: parent.width + 4
                height: parent.height + 4
                radius: 24
                color: "#081E2230"
            }
            Rectangle {
                anchors.fill: parent
                radius: 22
                color: Theme.dark ? Theme.input : "white"
                border.width: 1.2
                border.color: field.activeFocus ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
                                                : Theme.border
                Behavior on color { ColorAnimation { duration: 160 } }
                Behavior on border.color { ColorAnimation { duration: 160 } }
            }

            Column {
                id: inner
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 6
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 4

                // The reply or edit banner.
                Item {
                    objectName: "composerBanner"
                    width: parent.width
                    height: visible ? 26 : 0
                    visible: composerModel.banner.length > 0
                    Icon {
                        id: bannerIcon
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: composer.editing ? "edit" : "reply"
                        size: 16
                        color: Theme.accent
                    }
                    Text {
                        id: bannerLabel
                        objectName: "composerBannerLabel"
                        anchors.left: bannerIcon.right
                        anchors.leftMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: composerModel.banner
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: Math.round(12.5 * AppFrame.textScale)
                    }
                    UserName {
                        objectName: "composerBannerName"
                        visible: composer.replying
                        anchors.left: bannerLabel.right
                        anchors.leftMargin: 4
                        anchors.right: closeButton.left
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        state: composer.state
                        userId: composer.replying ? composerModel.replyTarget.from : undefined
                        serverId: composer.serverId
                        font.pixelSize: Math.round(12.5 * AppFrame.textScale)
                        font.weight: Font.Bold
                    }
                    ComposerButton {
                        id: closeButton
                        objectName: "composerCancel"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "close"
                        iconSize: 16
                        onClicked: {
                            composer.cancel()
                            composer.focusField()
                        }
                    }
                }

                // The pending attachments and the running uploads.
                Flow {
                    objectName: "composerAttachments"
                    width: parent.width
                    spacing: 8
                    visible: composerModel.attachments.length > 0 || uploadList.count > 0
                    Repeater {
                        model: composerModel.attachments
                        AttachmentChip {
                            required property var modelData
                            required property int index
                            objectName: "composerAttachment_" + index
                            kind: modelData.k !== undefined ? String(modelData.k) : ""
                            name: modelData.n !== undefined ? String(modelData.n) : ""
                            maxWidth: inner.width
                            onRemoved: composerModel.removeAttachment(index)
                        }
                    }
                    Row {
                        objectName: "composerUploading"
                        visible: uploadList.count > 0
                        spacing: 8
                        Repeater {
                            model: uploadList
                            UploadIndicator {
                                objectName: "composerUpload_" + index
                                kind: model.kind
                                determinate: model.determinate
                                fraction: model.fraction
                                percent: model.percent
                            }
                        }
                    }
                }

                // The "+" button, the field, the emoji and send buttons.
                Item {
                    width: parent.width
                    height: Math.max(scroller.height, 36)

                    ComposerButton {
                        id: plusButton
                        objectName: "composerPlus"
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        visible: !composer.editing
                        width: visible ? implicitWidth : 0
                        icon: "plus-circle"
                        tooltip: "Attach, poll or event"
                        enabled: composer.canPost
                        onClicked: composer.openPlus()
                    }
                    ScrollView {
                        id: scroller
                        anchors.left: plusButton.right
                        anchors.leftMargin: 4
                        anchors.right: emojiButton.left
                        anchors.rightMargin: 4
                        anchors.bottom: parent.bottom
                        // One to six lines, then it scrolls.
                        height: Math.min(field.implicitHeight, field.topPadding + field.bottomPadding
                                         + 6 * fieldMetrics.height)
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                        TextArea {
                            id: field
                            objectName: "composerField"
                            FieldHint { text: composer.hint }
                            color: Theme.text
                            selectionColor: Theme.accent
                            selectedTextColor: "white"
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            readOnly: !composer.canPost
                            font.pixelSize: Math.round(15 * AppFrame.textScale)
                            topPadding: 8
                            bottomPadding: 8
                            leftPadding: 4
                            rightPadding: 4
                            background: null
                            // Named by its hint; Tab moves on through the
                            // window instead of typing a tab.
                            Accessible.name: composer.hint
                            Keys.onTabPressed: field.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                            Keys.onBacktabPressed: field.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                            onTextChanged: composer._changed()
                            onCursorPositionChanged: suggestionModel.update(text, cursorPosition)
                            Keys.onPressed: function(event) {
                                if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                                    return
                                const mods = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier
                                                                | Qt.AltModifier | Qt.MetaModifier)
                                event.accepted = true
                                if (mods === Qt.ShiftModifier) {
                                    // A line break (not the editor's own line separator).
                                    if (field.selectedText.length > 0)
                                        field.remove(field.selectionStart, field.selectionEnd)
                                    field.insert(field.cursorPosition, "\n")
                                } else if (mods === 0) {
                                    composer.send()
                                }
                            }
                            // Escape ends a reply or an edit; otherwise it goes on to
                            // the view (to close a thread, for example).
                            Keys.onEscapePressed: function(event) {
                                event.accepted = composer.editing || composer.replying
                                composer.cancel()
                            }
                        }
                    }
                    FontMetrics {
                        id: fieldMetrics
                        font: field.font
                    }
                    ComposerButton {
                        id: emojiButton
                        objectName: "composerEmoji"
                        anchors.right: sendButton.visible ? sendButton.left : voiceButton.left
                        anchors.bottom: parent.bottom
                        icon: "smile"
                        tooltip: "Emoji"
                        enabled: composer.canPost
                        onClicked: composer.insertEmoji()
                    }
                    ComposerButton {
                        id: sendButton
                        objectName: "composerSend"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        visible: composer.showsSend
                        icon: composer.editing ? "check" : "send"
                        tooltip: composer.editing ? "Save" : "Send"
                        iconColor: composerModel.sending ? Theme.faint : Theme.accent
                        enabled: !composerModel.sending && composer.canPost
                        onClicked: composer.send()
                    }
                    VoiceButton {
                        id: voiceButton
                        objectName: "composerVoice"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: implicitWidth
                        height: 36
                        visible: !composer.showsSend
                        enabled: composer.canPost
                        state: composer.state
                        uploads: uploadList
                        send: function(attachment, done) {
                            const message = Ui.mounted(composer) ? composerModel.voiceMessage(attachment) : ""
                            if (!message) {
                                done()
                                return
                            }
                            composer.post(message, function() { done() })
                        }
                    }
                }
            }
        }
    }
}
