// A person's name on a call tile, with a red crossed-out microphone while
// they are muted.
import QtQuick
import App

Rectangle {
    id: tag
    property string name
    property bool muted: false
    width: row.implicitWidth + 16
    height: 26
    radius: 20
    color: Qt.rgba(0, 0, 0, 0.54)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Icon {
            objectName: "tagMuted"
            anchors.verticalCenter: parent.verticalCenter
            visible: tag.muted
            name: "mic-off"
            size: 14
            color: "#F2545B"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tag.name
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
    }
}
