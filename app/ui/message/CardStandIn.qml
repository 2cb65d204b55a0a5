// The box that stands in for a message card that is not shown yet: the
// card's kind and its title, in a bordered box.
import QtQuick
import App

Rectangle {
    id: card
    property string kind
    property string title
    implicitWidth: Math.min(360, Math.max(kindLabel.implicitWidth, titleLabel.implicitWidth) + 24)
    implicitHeight: column.implicitHeight + 16
    width: implicitWidth
    radius: 8
    color: Theme.raised
    border.width: 1
    border.color: Theme.border
    Column {
        id: column
        x: 12
        y: 8
        width: card.width - 24
        spacing: 2
        Text {
            id: kindLabel
            text: card.kind
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 11 * AppFrame.textScale
            font.weight: Font.Bold
            font.capitalization: Font.AllUppercase
        }
        Text {
            id: titleLabel
            width: parent.width
            visible: card.title.length > 0
            text: card.title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            elide: Text.ElideRight
        }
    }
}
