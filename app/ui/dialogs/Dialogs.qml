// The shared dialogs. Each opens over the window of the calling view `ctx`,
// returns the dialog, and calls `done` (where it takes one) with its result
// when it closes: undefined when dismissed. After every wait the caller's
// view is checked to be still shown before anything else happens.
pragma Singleton
import QtQuick

QtObject {
    // The dialogs are made when first asked for: a singleton of the module
    // must not depend on the module's files while it loads.
    property var _components: ({})
    function _component(file) {
        if (!_components[file])
            _components[file] = Qt.createComponent(Qt.resolvedUrl(file))
        return _components[file]
    }

    function _open(ctx, component, props, done) {
        const dialog = Ui.openDialog(ctx, component, props)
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
    // Tells of a failure of an operation the user started while its view
    // is still shown.
    function _report(ctx, call) {
        if (call)
            call.failed.connect(function(error) {
                if (Ui.mounted(ctx))
                    Ui.toast(ctx, error)
            })
    }

    // A one-line text prompt; `options` may hold `action` (default "OK")
    // and `hint`. Answers the text exactly as typed.
    function askText(ctx, title, label, options, done) {
        const o = options || {}
        return _open(ctx, _component("AskTextDialog.qml"), {
            title: title,
            label: label,
            action: o.action !== undefined ? o.action : "OK",
            hint: o.hint !== undefined ? o.hint : ""
        }, done)
    }
    // A confirmation with "Cancel" and a filled action button; `options`
    // holds `title`, `text`, `action` and `destructive`. Answers true or
    // false (dismissed).
    function confirm(ctx, options, done) {
        const o = options || {}
        return _open(ctx, _component("ConfirmDialog.qml"), {
            title: o.title !== undefined ? o.title : "",
            text: o.text !== undefined ? o.text : "",
            action: o.action !== undefined ? o.action : "OK",
            destructive: o.destructive === true
        }, function(result) {
            if (done)
                done(result === true)
        })
    }
    // Create, join or explore a space.
    function addServerDialog(ctx, state) {
        return _open(ctx, _component("AddServerDialog.qml"), {}, function(choice) {
            if (choice === undefined || !Ui.mounted(ctx))
                return
            if (choice === "explore") {
                Screens.showExplore(ctx, state)
            } else if (choice === "create") {
                askText(ctx, "Name your space", "Space name", { action: "Create" }, function(text) {
                    if (text === undefined || text.trim().length === 0 || !Ui.mounted(ctx))
                        return
                    _report(ctx, state.createServerFrom(text.trim()))
                })
            } else if (choice === "join") {
                // The dialog stays open with a refusal under its field.
                _open(ctx, _component("JoinSpaceDialog.qml"), { state: state }, null)
            }
        })
    }
    // A new channel, voice channel or divider in the selected server.
    function createChannelDialog(ctx, state, divider) {
        const dialog = _open(ctx, _component("CreateChannelDialog.qml"), { divider: divider === true }, null)
        if (!dialog)
            return null
        dialog.closed.connect(function() {
            if (!dialog.answered || dialog.answer !== true)
                return
            // Null when the name is blank: nothing is created.
            _report(ctx, dialog.draft.create(state))
        })
        return dialog
    }
}
