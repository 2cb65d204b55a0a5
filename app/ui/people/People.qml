// The people screens that other screens open: the profile card, the
// profile editor, the privacy settings, the blocked list, the friend QR
// code, the leaderboard, and the confirmations and moderation dialogs the
// card and the friend rows use. Each opens over the window of the calling
// view `ctx`; after every wait the caller is checked to be still shown.
pragma Singleton
import QtQuick

QtObject {
    // Made when first asked for: a singleton of the module must not depend
    // on the module's files while it loads.
    property var _components: ({})
    function _component(file) {
        if (!_components[file])
            _components[file] = Qt.createComponent(Qt.resolvedUrl(file))
        return _components[file]
    }
    function _open(ctx, file, props) {
        return Ui.openDialog(ctx, _component(file), props)
    }
    // Whether the window of `ctx` is wide (a dialog) or narrow (a sheet or a
    // page).
    function _wide(ctx) {
        const window = ctx ? ctx.Window.window : null
        return !window || window.width >= 700
    }
    function _report(ctx, call, success, done) {
        if (!call) {
            if (done)
                done(false)
            return
        }
        call.succeeded.connect(function() {
            if (success && Ui.mounted(ctx))
                Ui.toast(ctx, success)
            if (done)
                done(true)
        })
        call.failed.connect(function(error) {
            if (Ui.mounted(ctx))
                Ui.toast(ctx, error)
            if (done)
                done(false)
        })
    }

    function showProfileCard(ctx, state, user, server) {
        if (!state || user === undefined || user === null)
            return null
        return _open(ctx, "ProfileCard.qml", {
            state: state,
            userId: user,
            serverId: server === undefined ? null : server,
            wide: _wide(ctx)
        })
    }
    function showProfileEditor(ctx, state, server) {
        if (!state)
            return null
        return _open(ctx, "ProfileEditor.qml", {
            state: state,
            serverId: server === undefined ? null : server,
            wide: _wide(ctx)
        })
    }
    function showPrivacySettings(ctx, state) {
        if (!state)
            return null
        return _open(ctx, "PrivacyDialog.qml", { state: state })
    }
    // Asks for the blocked list again (a failure keeps the set as it was),
    // then opens the sheet while the caller is still shown; the sheet shows
    // every later change of the set.
    function showBlocked(ctx, state) {
        if (!state)
            return null
        const window = ctx ? ctx.Window.window : null
        const sheet = _component("BlockedSheet.qml").createObject(window ? window.contentItem : ctx, { state: state })
        if (!sheet)
            return null
        sheet.closed.connect(function() { sheet.destroy() })
        const open = function() {
            if (Ui.mounted(ctx))
                sheet.open()
            else
                sheet.destroy()
        }
        if (sheet.loaded)
            open()
        else
            sheet.loadedChanged.connect(open)
        return sheet
    }
    function showMyQr(ctx, state) {
        if (!state)
            return null
        return _open(ctx, "MyQrDialog.qml", { state: state })
    }
    function showLeaderboard(ctx, state, server) {
        if (!state || server === undefined || server === null)
            return null
        return _open(ctx, "LeaderboardSheet.qml", { state: state, serverId: server })
    }

    // Asks, then blocks; `done` hears true once blocked.
    function confirmBlock(ctx, state, user, name, done) {
        Dialogs.confirm(ctx, {
            title: "Block " + name + "?",
            text: "They can't message you, send friend requests or add you to groups, and you stop being friends. Their messages in servers are hidden for you.",
            action: "Block",
            destructive: true
        }, function(yes) {
            if (!yes || !Ui.mounted(ctx)) {
                if (done)
                    done(false)
                return
            }
            _report(ctx, state.blockFrom(user), "Blocked " + name, done)
        })
    }
    // Asks, then removes the friend.
    function confirmUnfriend(ctx, state, user, name) {
        Dialogs.confirm(ctx, {
            title: "Remove " + name + " as a friend?",
            text: "You can still message each other unless one of you changed who can DM them. You can add them again later.",
            action: "Remove friend",
            destructive: true
        }, function(yes) {
            if (yes && Ui.mounted(ctx))
                _report(ctx, state.removeFriendFrom(user), "Removed " + name)
        })
    }
    // The time-out choices of the card's model; `done` hears true once a
    // time-out was set or ended.
    function timeoutDialog(ctx, card, done) {
        const dialog = _open(ctx, "TimeoutDialog.qml", {
            title: card.hasTimeout ? "Change time-out" : "Time out",
            choices: card.timeoutChoices()
        })
        if (!dialog) {
            if (done)
                done(false)
            return
        }
        dialog.closed.connect(function() {
            if (!dialog.answered || !Ui.mounted(ctx)) {
                if (done)
                    done(false)
                return
            }
            const seconds = dialog.answer
            _report(ctx, card.timeOut(seconds), seconds === 0 ? "Time-out ended" : "Timed out", done)
        })
    }
    // Asks for a reason, then bans through the card's model.
    function banDialog(ctx, card, name, done) {
        const dialog = _open(ctx, "BanDialog.qml", { title: "Ban " + name + "?" })
        if (!dialog) {
            if (done)
                done(false)
            return
        }
        dialog.closed.connect(function() {
            if (!dialog.answered || !Ui.mounted(ctx)) {
                if (done)
                    done(false)
                return
            }
            _report(ctx, card.ban(dialog.answer), "Banned", done)
        })
    }
}
