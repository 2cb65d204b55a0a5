// The shared dialogs. Each calls `done` with its result when it closes
// (undefined when dismissed).
pragma Singleton
import QtQuick

QtObject {
    // A one-line text prompt; `options` may hold `action` (default "OK")
    // and `hint`. Answers the text exactly as typed.
    function askText(ctx, title, label, options, done) {
        if (done)
            done(undefined)
    }
    // A confirmation with "Cancel" and a filled action button; `options`
    // holds `title`, `text`, `action` and `destructive`. Answers true or false.
    function confirm(ctx, options, done) {
        if (done)
            done(false)
    }
    // Create, join or explore a space.
    function addServerDialog(ctx, state) {}
    // A new channel, voice channel or divider in the selected server.
    function createChannelDialog(ctx, state, divider) {}
}
