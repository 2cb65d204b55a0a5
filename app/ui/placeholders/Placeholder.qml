// A screen that is not available in this build yet.
import QtQuick
import App

Rectangle {
    property string title
    color: Theme.chat
    implicitWidth: 320
    implicitHeight: 200
    Column {
        anchors.centerIn: parent
        spacing: 8
        width: parent.width - 32
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 18 * AppFrame.textScale
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Not available in this version yet."
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
        }
    }
}
