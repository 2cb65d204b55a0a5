// A small label such as "BOT": an optional icon and the text in white on
// the given colour (the accent by default).
import QtQuick
import App

Rectangle {
    id: tag
    property string text
    property string icon
    property var tagColor
    implicitWidth: row.implicitWidth + 10
    implicitHeight: row.implicitHeight + 2
    radius: 4
    color: tagColor !== undefined && tagColor !== null ? tagColor : Theme.accent
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Icon {
            visible: tag.icon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: tag.icon
            size: 10
            color: "white"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tag.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 10 * AppFrame.textScale
            font.weight: Font.ExtraBold
            font.letterSpacing: 0.3
        }
    }
}
