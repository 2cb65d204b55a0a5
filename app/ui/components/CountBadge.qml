// The red count pill; 100 and more read "99+".
import QtQuick

Rectangle {
    property int count: 0
    property color borderColor: Theme.sidebar
    implicitWidth: Math.max(20, label.implicitWidth + 12)
    implicitHeight: label.implicitHeight + 2
    radius: 10
    color: "#F2545B"
    Text {
        id: label
        anchors.centerIn: parent
        text: parent.count < 100 ? String(parent.count) : "99+"
        color: "white"
        font.pixelSize: 11
        font.weight: Font.Bold
    }
}
