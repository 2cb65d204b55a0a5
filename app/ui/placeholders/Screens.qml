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
    function showProfileCard(ctx, state, user, server) { return _open(ctx, "Profile") }
    function showProfileEditor(ctx, state, server) { return _open(ctx, "Edit profile") }
    function showServerSettings(ctx, state, tab) { return _open(ctx, "Space settings") }
    function showChannelSettings(ctx, state, channel) { return _open(ctx, "Channel settings") }
    function showExplore(ctx, state) { return _open(ctx, "Explore public spaces") }
    function showLeaderboard(ctx, state, server) { return _open(ctx, "Leaderboard") }
    function showMyQr(ctx, state) { return _open(ctx, "My friend QR code") }
    function showPushSettings(ctx, state) { return _open(ctx, "Notifications") }
    function showAppearance(ctx, state) { return _open(ctx, "Appearance & mods") }
    function showAudioSettings(ctx, state) {
        return Ui.openDialog(ctx, _component("AudioSettings.qml"), { state: state })
    }
    function showActivitySettings(ctx, state) { return _open(ctx, "Activity status") }
    function showDesktopSettings(ctx, state) { return _open(ctx, "Tray & startup") }
    function showAdminPanel(ctx, state) { return _open(ctx, "Admin panel") }
    function showPrivacySettings(ctx, state) { return _open(ctx, "Privacy") }
    function showBlocked(ctx, state) { return _open(ctx, "Blocked people") }
    function showBackupSettings(ctx, state) { return _open(ctx, "Backup & devices") }
    function showAppLockSettings(ctx, state) { return _open(ctx, "App lock") }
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
    function addToGroupDialog(ctx, state, server) { return _open(ctx, "Add people") }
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
    // The screen or window to share: answers its id, undefined when
    // dismissed.
    function pickScreen(ctx, state, done) {
        const dialog = Ui.openDialog(ctx, _component("ScreenPicker.qml"), { state: state })
        if (!dialog) {
            if (done)
                done(undefined)
            return null
        }
        dialog.closed.connect(function() {
            if (done)
                done(dialog.answered ? dialog.answer : undefined)
        })
        return dialog
    }
    // The volume of one person of the call.
    function showPersonVolume(ctx, state, user) {
        return Ui.openDialog(ctx, _component("PersonVolume.qml"), { state: state, user: user })
    }
    // Answers the emoji's text.
    function pickEmoji(ctx, state, server, done) { return _pick(ctx, "Emoji", done) }
    // Answers the server's emoji record of the sticker.
    function pickSticker(ctx, state, server, done) { return _pick(ctx, "Stickers", done) }
    // Answers the uploaded attachment (its JSON form); `photo` picks a
    // picture, else any file.
    function pickAndUpload(ctx, state, photo, done) { return _pick(ctx, photo ? "Photo" : "File", done) }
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
