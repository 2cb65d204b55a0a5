// Dialogs and pages of the shell that other panes use too.
pragma Singleton
import QtQuick

QtObject {
    // Made when first needed: the dialogs import the module that holds
    // this singleton, so naming them here would make a loading cycle.
    property Component _leave: null
    property Component _moments: null

    function _component(name) {
        const component = Qt.createComponent(Qt.resolvedUrl(name))
        if (component.status === Component.Error)
            console.warn(component.errorString())
        return component
    }

    // Asks, then leaves the space or group chat `server` (its record map):
    // the leave, a reload of the servers and an empty selection, in turn.
    // A failure stops there and shows as a toast while `ctx` is shown.
    // `done`, when given, is called once everything has finished.
    function leaveServerDialog(ctx, state, server, done) {
        if (!_leave)
            _leave = _component("LeaveServerDialog.qml")
        const dialog = Ui.openDialog(ctx, _leave, { server: server })
        if (!dialog) {
            if (done)
                done()
            return null
        }
        dialog.answered.connect(function(yes) {
            if (!yes) {
                if (done)
                    done()
                return
            }
            const call = state.leaveServerFrom(server.id)
            call.succeeded.connect(function() {
                if (done)
                    done()
            })
            call.failed.connect(function(error) {
                if (Ui.mounted(ctx))
                    Ui.toast(ctx, error)
                if (done)
                    done()
            })
        })
        return dialog
    }

    // Refreshes the moments and shows their page over the window.
    function openMoments(ctx, state) {
        state.refreshMoments()
        if (!_moments)
            _moments = _component("MomentsScreen.qml")
        return Ui.openDialog(ctx, _moments, { state: state })
    }
}
