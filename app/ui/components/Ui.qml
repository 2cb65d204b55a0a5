// What every screen shares: failure texts, toasts, time labels and opening
// dialogs over the window of a view.
pragma Singleton
import QtQuick
import App

QtObject {
    // The notice strip at the foot of the window; the root sets it.
    property Item toastHost: null

    // The one line shown for a failure or a notice. A script error counts
    // as a plain exception with its message.
    function friendlyError(value) {
        if (value === undefined || value === null)
            return UiText.friendlyError("")
        if (value instanceof Error)
            return UiText.friendlyError("Exception: " + value.message)
        return UiText.friendlyError(String(value))
    }
    // Shows the friendly text of `value` for 4 seconds at the foot of the
    // window; queued behind a notice already showing.
    function toast(ctx, value) {
        if (toastHost)
            toastHost.show(friendlyError(value))
    }
    function timeLabel(ms) { return UiText.timeLabel(ms) }
    function dayLabel(ms) { return UiText.dayLabel(ms) }
    // Whether a view that started something is still shown (in a window).
    function mounted(item) {
        try {
            return item !== null && item !== undefined && item.Window.window !== null
        } catch (e) {
            return false
        }
    }
    // Makes `component` (a Popup or Dialog) over the window of `ctx` with
    // `props`, opens it and returns it; it destroys itself once closed.
    function openDialog(ctx, component, props) {
        const window = ctx ? ctx.Window.window : null
        const parentItem = window ? window.contentItem : ctx
        const dialog = component.createObject(parentItem, props || {})
        if (!dialog)
            return null
        dialog.closed.connect(function() { dialog.destroy() })
        dialog.open()
        return dialog
    }
    // The text a view shows, its shown texts in order joined by spaces: the
    // accessible name of a row whose title is a view of its own.
    function shownText(item) {
        if (!item || !item.visible)
            return ""
        if (typeof item.text === "string")
            return item.text
        const parts = []
        for (let i = 0; i < item.children.length; ++i) {
            const part = shownText(item.children[i])
            if (part.length > 0)
                parts.push(part)
        }
        return parts.join(" ")
    }
}
