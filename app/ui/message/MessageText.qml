// A message's body. Shown as plain text until the formatted view (code
// blocks, inline formatting, mentions, links, custom emoji) replaces it.
import QtQuick
import App

Text {
    id: body
    property var state
    property var mentions
    property var serverId
    objectName: "messageText"
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Theme.text
    font.pixelSize: 15 * AppFrame.textScale
    lineHeight: 1.15
}
