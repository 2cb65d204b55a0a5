// A server's custom emoji by its ":name:" text. Until the server's emoji
// pictures are shown here, it shows the text itself.
import QtQuick
import App

Text {
    id: emoji
    property var state
    property var serverId
    property real size: 18
    textFormat: Text.PlainText
    color: Theme.text
    font.pixelSize: 13 * AppFrame.textScale
    verticalAlignment: Text.AlignVCenter
    height: Math.max(size, implicitHeight)
}
