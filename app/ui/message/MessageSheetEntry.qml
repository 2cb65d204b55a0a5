// One entry of a message's action sheet: an icon and its label.
import QtQuick
import App

Item {
    id: entry
    property string icon
    property string label
    property var tint
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.MenuItem
    Accessible.name: label
    Accessible.onPressAction: entry.tapped()
    Keys.onReturnPressed: entry.tapped()
    Keys.onEnterPressed: entry.tapped()
    Keys.onSpacePressed: entry.tapped()
    width: parent ? parent.width : 320
    height: 48

    Rectangle {
        anchors.fill: parent
        color: Theme.hover
        visible: area.containsMouse || area.pressed
    }
    Icon {
        id: glyph
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        name: entry.icon
        size: 20
        color: entry.tint !== undefined && entry.tint !== null ? entry.tint : Theme.muted
    }
    Text {
        x: 56
        width: parent.width - x - 16
        anchors.verticalCenter: parent.verticalCenter
        text: entry.label
        textFormat: Text.PlainText
        color: entry.tint !== undefined && entry.tint !== null && entry.tint !== Theme.accent ? entry.tint : Theme.text
        font.pixelSize: 15 * AppFrame.textScale
        elide: Text.ElideRight
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.tapped()
    }
    FocusRing {}
}
