// A titled card of the admin overview: the title in heavy type, then the
// content, on the raised colour with rounded corners.
import QtQuick
import App

Rectangle {
    id: card
    property string title
    default property alias content: body.data
    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: Theme.raised
    border.color: Theme.border
    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        Text {
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 15 * AppFrame.textScale
            font.weight: Font.Black
            elide: Text.ElideRight
        }
        Column {
            id: body
            width: parent.width
        }
    }
}
