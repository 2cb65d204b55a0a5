// Screens of other areas that the shell opens. Each opens a dialog saying
// that it is not available yet, until it is built.
pragma Singleton
import QtQuick

QtObject {
    // Made when first asked for: a singleton of the module must not depend
    // on the module's files while it loads.
    property Component _placeholder: null
    property var _components: ({})
    function _component(file) {
        if (!_components[file])
            _components[file] = Qt.createComponent(Qt.resolvedUrl(file))
        return _components[file]
    }

    function _open(ctx, title) {
        if (!_placeholder)
            _placeholder = Qt.createComponent(Qt.resolvedUrl("PlaceholderDialog.qml"))
        return Ui.openDialog(ctx, _placeholder, { screenTitle: title })
    }
    function showProfileCard(ctx, state, user, server) { return People.showProfileCard(ctx, state, user, server) }
    function showProfileEditor(ctx, state, server) { return People.showProfileEditor(ctx, state, server) }
    // The selected space's settings on tab `tab` (0 when not given): a
    // dialog in a window at least 800 wide, else a page.
    function showServerSettings(ctx, state, tab) {
        if (!ctx || !state)
            return null
        return Ui.openDialog(ctx, _component("ServerSettingsScreen.qml"), {
            state: state,
            tab: tab === undefined ? 0 : tab
        })
    }
    // The settings of a channel or divider of the selected space.
    function showChannelSettings(ctx, state, channel) {
        if (!ctx || !state || !channel)
            return null
        return Ui.openDialog(ctx, _component("ChannelSettingsDialog.qml"), { state: state, channel: channel })
    }
    // The page of public spaces to join.
    function showExplore(ctx, state) {
        if (!ctx || !state)
            return null
        return Ui.openDialog(ctx, _component("ExploreScreen.qml"), { state: state })
    }
    function showLeaderboard(ctx, state, server) { return People.showLeaderboard(ctx, state, server) }
    function showMyQr(ctx, state) { return People.showMyQr(ctx, state) }
    function showPushSettings(ctx, state) {
        return Ui.openDialog(ctx, _component("PushSettingsDialog.qml"), { state: state })
    }
    function showAppearance(ctx, state) {
        return Ui.openDialog(ctx, _component("AppearancePage.qml"), { state: state })
    }
    function showAudioSettings(ctx, state) {
        return Ui.openDialog(ctx, _component("AudioSettings.qml"), { state: state })
    }
    function showActivitySettings(ctx, state) {
        return Ui.openDialog(ctx, _component("ActivitySettingsDialog.qml"), { state: state })
    }
    function showDesktopSettings(ctx, state) {
        return Ui.openDialog(ctx, _component("DesktopSettingsDialog.qml"), { state: state })
    }
    // The site admin panel, over the whole window.
    function showAdminPanel(ctx, state) {
        if (!ctx || !state)
            return null
        return Ui.openDialog(ctx, _component("AdminPanel.qml"), { state: state })
    }
    function showPrivacySettings(ctx, state) { return People.showPrivacySettings(ctx, state) }
    function showBlocked(ctx, state) { return People.showBlocked(ctx, state) }
    function showBackupSettings(ctx, state) {
        return Ui.openDialog(ctx, _component("BackupDialog.qml"), { state: state })
    }
    // The recovery code, shown once.
    function showRecoveryCode(ctx, code) {
        return Ui.openDialog(ctx, _component("RecoveryCodeDialog.qml"), { code: code })
    }
    function showAppLockSettings(ctx, state) {
        return Ui.openDialog(ctx, _component("AppLockDialog.qml"), { state: state })
    }
    // The pinned messages of a channel (its id) or of a direct conversation
    // (the peer).
    function showPins(ctx, state, channel, peer) {
        return Ui.openDialog(ctx, _component("PinsDialog.qml"), {
            state: state,
            channelId: channel === undefined ? null : channel,
            peer: peer === undefined ? null : peer
        })
    }
    // Message search, in the conversation given (a channel id or a peer) or,
    // without one, everywhere.
    function showMessageSearch(ctx, state, channel, peer) {
        return Ui.openDialog(ctx, _component("SearchDialog.qml"), {
            state: state,
            channelId: channel === undefined ? null : channel,
            peer: peer === undefined ? null : peer
        })
    }
    // Forwards a message (a message row's item map) to a place the user
    // picks; answers the run, which ends by itself.
    function showForward(ctx, state, item) {
        if (!ctx || !state || !item)
            return null
        const window = ctx.Window.window
        const run = _component("ForwardRun.qml").createObject(window ? window.contentItem : ctx, {
            ctx: ctx,
            state: state,
            item: item,
            serverId: state.serverId
        })
        if (run)
            run.start()
        return run
    }
    function addToGroupDialog(ctx, state, server) { return Social.addToGroupDialog(ctx, state, server) }
    // Pickers of message content: each calls `done` with what was picked,
    // undefined when dismissed (the stand-ins always are).
    function _pick(ctx, title, done) {
        const dialog = _open(ctx, title)
        if (!dialog) {
            if (done)
                done(undefined)
            return null
        }
        dialog.closed.connect(function() {
            if (done)
                done(undefined)
        })
        return dialog
    }
    // A sheet of `file` that answers through `done` what was picked,
    // undefined when it closes without a choice.
    function _sheet(ctx, file, props, done) {
        const sheet = Ui.openDialog(ctx, _component(file), props)
        if (!sheet) {
            if (done)
                done(undefined)
            return null
        }
        sheet.closed.connect(function() {
            if (done)
                done(sheet.answered ? sheet.answer : undefined)
        })
        return sheet
    }
    // The screen or window to share: answers its id, undefined when
    // dismissed.
    function pickScreen(ctx, state, done) {
        return _sheet(ctx, "ScreenPicker.qml", { state: state }, done)
    }
    // The volume of one person of the call.
    function showPersonVolume(ctx, state, user) {
        return Ui.openDialog(ctx, _component("PersonVolume.qml"), { state: state, user: user })
    }
    // Answers the emoji's text: a built-in emoji, or ":name:" of one of the
    // server's own (none without a server).
    function pickEmoji(ctx, state, server, done) {
        return _sheet(ctx, "EmojiPicker.qml", {
            state: state,
            server: server === undefined ? null : server
        }, done)
    }
    // Answers the server's emoji record of the sticker ("name", "media").
    function pickSticker(ctx, state, server, done) {
        return _sheet(ctx, "StickerPicker.qml", {
            state: state,
            server: server === undefined ? null : server
        }, done)
    }
    // The selected server's emoji and stickers (`server` is the one the
    // caller means; the page works on the selection).
    function showEmojiSettings(ctx, state, server) {
        return Ui.openDialog(ctx, _component("EmojiSettingsDialog.qml"), {state: state})
    }
    // Answers the uploaded attachment (its JSON form) and any error through
    // `done(attachment, error)`; `photo` picks a picture, else any file.
    // Both undefined: the user cancelled. A nonzero `uploadId` (from an
    // UploadList) has the upload report its progress there.
    function pickAndUpload(ctx, state, photo, done, uploadId) {
        const window = ctx ? ctx.Window.window : null
        const run = _component("AttachPickRun.qml").createObject(window ? window.contentItem : ctx, {
            state: state,
            photo: photo === true,
            done: done,
            uploadId: uploadId ? uploadId : 0
        })
        if (!run) {
            if (done)
                done(undefined, undefined)
            return null
        }
        run.start()
        return run
    }
    // Tests answer the file dialog through this: function(photo, answer),
    // where answer takes the picked file's address (undefined: cancelled).
    property var filePickerHook: null
    // Records a voice message and answers its uploaded attachment.
    function recordVoice(ctx, state, done) { return _pick(ctx, "Voice message", done) }
    // Asks, then signs out through the root.
    function confirmSignOut(ctx, state) {
        if (!state)
            return
        const backupOn = state.hasBackup === true
        Dialogs.confirm(ctx, {
            title: "Sign out of this device?",
            text: backupOn
                ? "Your messages stay safe. Sign back in and type your recovery code to get them here again."
                : "Backup is off: messages on this device can't come back after you sign out. Turn on backup first (Backup & devices) to keep them.",
            action: "Sign out",
            destructive: true
        }, function(yes) {
            if (yes === true)
                state.requestSignOut()
        })
    }
}
