// The phone's Home tab header: the app mark and the title.
import QtQuick
import App

Rectangle {
    id: bar
    property string title
    objectName: "phoneHeader"
    implicitHeight: 60
    color: Theme.chat
    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        AppMark {
            anchors.verticalCenter: parent.verticalCenter
            size: 28
        }
        Text {
            objectName: "phoneHeaderTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 24 * AppFrame.textScale
            font.weight: Font.ExtraBold
        }
    }
}
