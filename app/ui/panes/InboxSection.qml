// A section of the home inbox: its heading, then its rows in one rounded
// box, or its empty text when it has no rows.
import QtQuick
import App

Column {
    id: section
    property string iconName
    property string glyph  // a character drawn instead of an icon
    property string title
    property string emptyText
    property int rows: 0
    default property alias content: box.data
    spacing: 8

    Row {
        spacing: 8
        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                anchors.centerIn: parent
                visible: section.glyph.length === 0
                name: section.iconName
                size: 18
                color: Theme.accent
            }
            Text {
                anchors.centerIn: parent
                visible: section.glyph.length > 0
                text: section.glyph
                textFormat: Text.PlainText
                color: Theme.accent
                font.pixelSize: 17 * AppFrame.textScale
                font.weight: Font.Bold
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: section.title.toUpperCase()
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            font.weight: Font.ExtraBold
            font.letterSpacing: 0.8
        }
    }
    Rectangle {
        width: parent.width
        visible: section.rows > 0
        height: box.implicitHeight
        radius: 14
        color: Theme.raised
        Column {
            id: box
            width: parent.width
        }
    }
    Text {
        visible: section.rows === 0 && section.emptyText.length > 0
        width: parent.width
        text: section.emptyText
        textFormat: Text.PlainText
        color: Theme.faint
        wrapMode: Text.Wrap
    }
}
