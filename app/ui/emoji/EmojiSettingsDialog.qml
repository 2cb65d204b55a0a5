// The server's emoji page in a dialog of its own, until it is a tab of the
// server settings.
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "emojiSettingsDialog"
    property var state
    title: "Emoji"
    width: Math.min(720, parent ? parent.width - 32 : 720)
    height: Math.min(640, parent ? parent.height - 32 : 640)
    padding: 0
    // The page's own section titles head it.
    header: Item { implicitHeight: 4 }
    contentItem: EmojiSettings {
        state: dialog.state
    }
}
