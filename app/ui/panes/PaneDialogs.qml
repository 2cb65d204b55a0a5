// The clear-chat confirmation, which the chat pane's "More" menu and the
// profile card share. It does not import the module that holds it (a
// second singleton doing so makes the module load itself); Dialogs and Ui
// come from the module's own folder.
pragma Singleton
import QtQuick

QtObject {
    // Asks, then forgets the conversation on this device: a direct
    // conversation with `peer`, or the channel `channel` up to its newest
    // loaded message. `done` (optional) runs once it has finished, with
    // true when the chat was cleared.
    function confirmClearChat(ctx, state, peer, channel, done) {
        Dialogs.confirm(ctx, {
            title: "Clear this chat?",
            text: "The messages so far disappear from this device and won't be downloaded here again. Everyone else keeps their copy, and new messages still show up.",
            action: "Clear chat",
            destructive: true
        }, function(answer) {
            if (answer !== true) {
                if (done)
                    done(false)
                return
            }
            const call = state.clearChatFrom(channel === undefined ? null : channel,
                                             peer === undefined ? null : peer)
            call.succeeded.connect(function() {
                if (Ui.mounted(ctx))
                    Ui.toast(ctx, "Chat cleared on this device")
                if (done)
                    done(true)
            })
            call.failed.connect(function(error) {
                if (Ui.mounted(ctx))
                    Ui.toast(ctx, error)
                if (done)
                    done(false)
            })
        })
    }
}
