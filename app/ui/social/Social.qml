// The social screens that other screens open: the new-group and
// add-to-group dialogs, the moment post dialog and the moments viewer. Each
// opens over the window of the calling view `ctx`; a failure is told there
// while it is still shown.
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
    property QtObject _checks: null
    function checks() {
        if (!_checks)
            _checks = _component("SocialChecks.qml").createObject(null)
        return _checks
    }
    // Tells the failure of `call` at `ctx`; `success` (a text) on success.
    function report(ctx, call, success) {
        if (!call)
            return
        call.succeeded.connect(function() {
            if (success && Ui.mounted(ctx))
                Ui.toast(ctx, success)
        })
        call.failed.connect(function(error) {
            if (Ui.mounted(ctx))
                Ui.toast(ctx, error)
        })
    }

    function newGroupDialog(ctx, state) {
        if (!state)
            return null
        if (!checks().hasAcceptedFriends(state)) {
            Ui.toast(ctx, "Add some friends first: group chats are for friends")
            return null
        }
        return Ui.openDialog(ctx, _component("NewGroupDialog.qml"), { state: state, ctx: ctx })
    }
    // `server` is the group's id.
    function addToGroupDialog(ctx, state, server) {
        if (!state || server === undefined || server === null)
            return null
        if (!checks().canAddToGroup(state, server)) {
            Ui.toast(ctx, "All your friends are already here")
            return null
        }
        return Ui.openDialog(ctx, _component("AddToGroupDialog.qml"), {
            state: state, ctx: ctx, server: server
        })
    }
    function postMomentDialog(ctx, state) {
        if (!state)
            return null
        return Ui.openDialog(ctx, _component("PostMomentDialog.qml"), { state: state, ctx: ctx })
    }
    // Marks the entry (its record map) seen, then plays it over the window.
    function openMoments(ctx, state, entry) {
        if (!state || !entry)
            return null
        state.markMomentsSeen(entry)
        return Ui.openDialog(ctx, _component("MomentViewer.qml"), { state: state, entry: entry })
    }
}
