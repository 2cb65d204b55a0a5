// A message's body. Shown as plain text until the formatted view (code
// blocks, inline formatting, mentions, links, custom emoji) replaces it.
// The row hands it the bounded part of the body that ChatItems lays out
// (a page at a time, with break opportunities in long unbroken runs).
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
