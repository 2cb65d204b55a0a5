// The head of a setup page: the icon on a tinted tile, the title and the
// subtitle.
import QtQuick
import App

Column {
    id: head
    property string icon
    property string title
    property string subtitle
    spacing: 10
    Rectangle {
        width: 52
        height: 52
        radius: 14
        color: Theme.selected
        Icon {
            anchors.centerIn: parent
            name: head.icon
            size: 26
            color: Theme.accent
        }
    }
    Text {
        width: parent.width
        text: head.title
        textFormat: Text.PlainText
        color: Theme.text
        wrapMode: Text.Wrap
        font.pixelSize: 26 * AppFrame.textScale
        font.weight: Font.ExtraBold
    }
    Text {
        width: parent.width
        text: head.subtitle
        textFormat: Text.PlainText
        color: Theme.muted
        wrapMode: Text.Wrap
        lineHeight: 1.4
        font.pixelSize: 15 * AppFrame.textScale
    }
}
