// One fixed destination of the rail: an icon, a label, and at its end a
// count badge or else a dot.
import QtQuick
import App

Rectangle {
    id: item
    property string icon
    property string selectedIcon: icon
    property string label
    property bool selected: false
    property int count: 0
    property bool dot: false
    property bool hovered: area.containsMouse
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: item.tapped()
    Keys.onReturnPressed: item.tapped()
    Keys.onEnterPressed: item.tapped()
    Keys.onSpacePressed: item.tapped()
    implicitHeight: 42
    radius: 12
    color: selected ? Theme.selected : (hovered ? Theme.hover : "transparent")
    Behavior on color { ColorAnimation { duration: 140 } }

    Icon {
        id: glyph
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: item.selected ? item.selectedIcon : item.icon
        size: 21
        color: item.selected ? Theme.accent : Theme.muted
    }
    Text {
        objectName: item.objectName + "_label"
        anchors.left: glyph.right
        anchors.leftMargin: 12
        anchors.right: end.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: item.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 15 * AppFrame.textScale
        font.weight: item.selected ? Font.Bold : Font.DemiBold
        color: item.selected ? Theme.text : Theme.muted
    }
    Item {
        id: end
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: badge.visible ? badge.width : (dotMark.visible ? dotMark.width : 0)
        height: Math.max(badge.height, dotMark.height)
        CountBadge {
            id: badge
            objectName: item.objectName + "_count"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: item.count > 0
            count: item.count
            // The ring takes the row's own colour (its tint over the rail).
            borderColor: Qt.tint(Theme.sidebar, item.color)
        }
        Rectangle {
            id: dotMark
            objectName: item.objectName + "_dot"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: item.count <= 0 && item.dot
            width: 8
            height: 8
            radius: 4
            color: Theme.accent
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: item.tapped()
    }
    FocusRing {}
}
