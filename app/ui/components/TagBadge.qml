// A small text label such as "BOT".
import QtQuick

Rectangle {
    property string text
    property string icon
    property var tagColor
    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 2
    radius: 4
    color: tagColor !== undefined ? tagColor : Theme.accent
    Text {
        id: label
        anchors.centerIn: parent
        text: parent.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 10
        font.weight: Font.ExtraBold
    }
}
