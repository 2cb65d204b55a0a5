// One destination of the phone's bottom bar: an icon (or a view of its
// own) with a number or dot badge, and its label.
import QtQuick
import App

Item {
    id: tab
    property string icon
    property string selectedIcon: icon
    property string label
    property bool selected: false
    property int count: 0
    property bool dot: false
    property Component leading: null
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: tab.tapped()
    Keys.onReturnPressed: tab.tapped()
    Keys.onEnterPressed: tab.tapped()
    Keys.onSpacePressed: tab.tapped()

    Rectangle {
        id: pill
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 56
        height: 30
        radius: 15
        color: tab.selected ? Theme.selected : "transparent"
        Loader {
            anchors.centerIn: parent
            sourceComponent: tab.leading ? tab.leading : glyph
        }
        Component {
            id: glyph
            Icon {
                name: tab.selected ? tab.selectedIcon : tab.icon
                size: 22
                color: tab.selected ? Theme.accent : Theme.muted
            }
        }
        CountBadge {
            objectName: tab.objectName + "_count"
            visible: tab.count > 0
            count: tab.count
            borderColor: Theme.rail
            x: parent.width / 2 + 4
            y: -4
        }
        Rectangle {
            objectName: tab.objectName + "_dot"
            visible: tab.dot
            width: 8
            height: 8
            radius: 4
            color: Theme.accent
            x: parent.width / 2 + 8
            y: 2
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: pill.bottom
        anchors.topMargin: 4
        text: tab.label
        textFormat: Text.PlainText
        color: tab.selected ? Theme.text : Theme.muted
        font.pixelSize: 12 * AppFrame.textScale
        font.weight: tab.selected ? Font.Bold : Font.Medium
    }
    MouseArea {
        anchors.fill: parent
        onClicked: tab.tapped()
    }
    FocusRing {}
}
