// A tappable row of a dialog showing a value with its icon (the event's
// date and time); a tap opens its picker.
import QtQuick
import App

Rectangle {
    id: row
    property string icon
    property string text
    signal clicked()
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: row.clicked()
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    Keys.onSpacePressed: row.clicked()
    FocusRing {}
    height: 44
    radius: 10
    color: area.containsMouse ? Theme.hover : Theme.input
    border.color: Theme.border

    Icon {
        id: rowIcon
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: row.icon
        size: 20
        color: Theme.accent
    }
    Text {
        objectName: row.objectName + "Text"
        anchors.left: rowIcon.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 15 * AppFrame.textScale
    }
    Icon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron-right"
        size: 16
        color: Theme.faint
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.clicked()
    }
}
