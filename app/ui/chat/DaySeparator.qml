// A day's divider in the message list: a line, the day's label, a line.
import QtQuick
import App

Item {
    id: separator
    property string label
    implicitHeight: 36

    Rectangle {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: dayText.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.border
    }
    Text {
        id: dayText
        objectName: "dayLabel"
        anchors.centerIn: parent
        text: separator.label
        textFormat: Text.PlainText
        color: Theme.faint
        font.pixelSize: 12 * AppFrame.textScale
        font.weight: Font.DemiBold
    }
    Rectangle {
        anchors.left: dayText.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.border
    }
}
