// A space's entry in the rail: its icon, name, unread count and, while
// selected, its menu and its channels below.
import QtQuick
import App

Column {
    id: tree
    property var state
    property var server
    property bool selected: false
    property int unread: 0
    property bool hovered: area.containsMouse
    objectName: "spaceTree_" + (server ? server.id : "")
    spacing: 2

    Rectangle {
        id: row
        objectName: "spaceRow_" + (tree.server ? tree.server.id : "")
        width: tree.width
        height: 44
        radius: 12
        color: tree.hovered ? Theme.hover : "transparent"
        function toggle() { tree.state.selectServerFrom(tree.selected ? null : tree.server.id) }
        // A space opens out into its channels below it. A row of a list
        // (not a button), so that its menu button is reached inside it.
        activeFocusOnTab: true
        Accessible.role: Accessible.ListItem
        Accessible.name: tree.server ? tree.server.name : ""
        Accessible.selectable: true
        Accessible.selected: tree.selected
        Accessible.onPressAction: toggle()
        Keys.onReturnPressed: toggle()
        Keys.onEnterPressed: toggle()
        Keys.onSpacePressed: toggle()
        FocusRing {}
        Behavior on color { ColorAnimation { duration: 140 } }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: row.toggle()
        }
        SpaceIcon {
            id: icon
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            state: tree.state
            server: tree.server
            size: 28
        }
        Text {
            anchors.left: icon.right
            anchors.leftMargin: 10
            anchors.right: trailing.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: tree.server ? tree.server.name : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15 * AppFrame.textScale
            font.weight: tree.selected || tree.unread > 0 ? Font.Bold : Font.DemiBold
            color: tree.selected || tree.unread > 0 ? Theme.text : Theme.muted
        }
        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            CountBadge {
                objectName: "spaceUnread_" + (tree.server ? tree.server.id : "")
                anchors.verticalCenter: parent.verticalCenter
                visible: tree.unread >= 1 && !tree.selected
                count: tree.unread
                borderColor: Theme.sidebar
            }
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: tree.selected
                visible: active
                sourceComponent: SpaceMenuButton { state: tree.state; server: tree.server }
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron-right"
                size: 18
                color: Theme.faint
                rotation: tree.selected ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 160 } }
            }
        }
    }
    Item {
        id: body
        width: tree.width
        height: tree.selected && channels.item ? channels.item.implicitHeight : 0
        clip: true
        visible: height > 0
        Behavior on height { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Loader {
            id: channels
            x: 14
            width: parent.width - 14
            active: tree.selected
            sourceComponent: SpaceChannels { state: tree.state; server: tree.server }
        }
    }
}
