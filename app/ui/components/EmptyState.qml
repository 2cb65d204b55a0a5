// A centred icon over a line of text, for a pane with nothing to show.
import QtQuick
import App

Column {
    id: empty
    property string icon
    property string text
    spacing: 10
    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: empty.icon
        size: 56
        color: Theme.faint
    }
    Text {
        objectName: "emptyText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: empty.text
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 15 * AppFrame.textScale
        horizontalAlignment: Text.AlignHCenter
    }
}
