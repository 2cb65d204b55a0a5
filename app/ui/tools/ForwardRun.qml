// One forwarding: finds the author's name for the "forwarded from" line,
// asks where to with the forward dialog, sends the copy there and says
// "Forwarded" or the failure. Each step after a wait goes on only while the
// calling view is still shown. The run destroys itself when it is over.
import QtQuick
import App

Item {
    id: run
    visible: false
    property var ctx
    property var state
    // The message row's item map: "from", "body", "attachments".
    property var item
    property var serverId
    property Component dialogComponent: Component { ForwardDialog {} }
    // The dialog while it is open (tests drive it).
    property var dialog: null

    ForwardTargets {
        id: targets
        state: run.state ? run.state : null
    }

    function _end() { run.destroy() }

    function start() {
        const call = state && item ? targets.authorName(item.from, serverId) : null
        if (!call) {
            _end()
            return
        }
        // Without the author's profile nothing is forwarded, and nothing said.
        call.failed.connect(function() { _end() })
        call.succeeded.connect(function(name) {
            if (!Ui.mounted(ctx)) {
                _end()
                return
            }
            _ask(String(name))
        })
    }

    function _ask(fromName) {
        dialog = Ui.openDialog(ctx, dialogComponent, { state: state })
        if (!dialog) {
            _end()
            return
        }
        const shown = dialog
        shown.closed.connect(function() {
            const chosen = shown.answered ? shown.answer : undefined
            dialog = null
            if (chosen === undefined || !Ui.mounted(ctx)) {
                _end()
                return
            }
            _send(chosen, fromName)
        })
    }

    function _send(chosen, fromName) {
        const body = item.body === undefined || item.body === null ? "" : String(item.body)
        const call = targets.forward(String(chosen), body, item.attachments || [], fromName)
        if (!call) {
            _end()
            return
        }
        call.succeeded.connect(function() {
            if (Ui.mounted(ctx))
                Ui.toast(ctx, "Forwarded")
            _end()
        })
        call.failed.connect(function(error) {
            if (Ui.mounted(ctx))
                Ui.toast(ctx, error)
            _end()
        })
    }
}
