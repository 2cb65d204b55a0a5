// Dialogs of the shell that other panes use too.
pragma Singleton
import QtQuick

QtObject {
    // Asks, then leaves the space or group chat `server`.
    function leaveServerDialog(ctx, state, server) {}
}
