// A named icon in one colour.
import QtQuick

Item {
    property string name
    property real size: 20
    property color color: Theme.muted
    implicitWidth: size
    implicitHeight: size
    Text {
        anchors.centerIn: parent
        text: parent.name.length > 0 ? parent.name[0].toUpperCase() : ""
        textFormat: Text.PlainText
        color: parent.color
        font.pixelSize: parent.size * 0.7
    }
}
