// A centred icon over a line of text, for a pane with nothing to show.
import QtQuick

Column {
    property string icon
    property string text
    spacing: 10
    Icon { anchors.horizontalCenter: parent.horizontalCenter; name: parent.icon; size: 56; color: Theme.faint }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.text
        textFormat: Text.PlainText
        color: Theme.muted
        horizontalAlignment: Text.AlignHCenter
    }
}
