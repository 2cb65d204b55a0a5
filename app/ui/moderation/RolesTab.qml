// The Roles tab: the space's roles in order (the default role last), "New
// role" for holders of Manage roles, and the editor of the chosen role,
// beside the list from a window 800 wide, else in its place.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: tab
    property var state
    property real windowWidth: width
    objectName: "rolesTab"
    function rgb(c) { return Qt.rgba(((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255, 1) }

    RolesModel {
        id: roles
        state: tab.state
        windowWidth: tab.windowWidth
        onFailed: function(text) { Ui.toast(tab, text) }
    }
    readonly property alias model: roles

    Item {
        id: listPane
        visible: roles.showList
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: roles.sideBySide ? 300 : parent.width

        Column {
            id: head
            x: 24
            y: 24
            width: listPane.width - 48
            spacing: 8
            Item {
                width: parent.width
                height: Math.max(rolesTitle.implicitHeight, newRole.implicitHeight)
                ModTitle {
                    id: rolesTitle
                    anchors.left: parent.left
                    anchors.right: newRole.visible ? newRole.left : parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Roles"
                }
                SettingsButton {
                    id: newRole
                    objectName: "newRole"
                    visible: roles.canManage
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    filled: true
                    text: "New role"
                    iconName: "plus"
                    onClicked: roles.createRole()
                }
            }
            ModNote {
                width: parent.width
                text: "Roles give people colours and permissions. @everyone applies to all members."
            }
        }
        ListView {
            id: list
            objectName: "roleRows"
            anchors.top: head.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            clip: true
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: roles.roles
            delegate: ItemDelegate {
                id: entry
                required property var row
                required property string key
                objectName: "roleRow_" + row.id
                width: ListView.view.width
                padding: 10
                leftPadding: 14
                hoverEnabled: true
                Accessible.name: row.name + ", " + row.count
                onClicked: roles.select(row.id)
                background: Rectangle {
                    radius: 10
                    color: entry.row.chosen ? Theme.selected : (entry.hovered ? Theme.hover : "transparent")
                }
                contentItem: Item {
                    implicitHeight: Math.max(16, lines.implicitHeight)
                    Rectangle {
                        id: dot
                        objectName: "roleDot_" + entry.row.id
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 8
                        color: entry.row.color === 0 ? Theme.muted : tab.rgb(entry.row.color)
                    }
                    Column {
                        id: lines
                        anchors.left: dot.right
                        anchors.leftMargin: 12
                        anchors.right: chevron.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: entry.row.name
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: 15 * AppFrame.textScale
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "roleCount_" + entry.row.id
                            width: parent.width
                            text: entry.row.count
                            textFormat: Text.PlainText
                            color: Theme.muted
                            font.pixelSize: 13 * AppFrame.textScale
                            elide: Text.ElideRight
                        }
                    }
                    Icon {
                        id: chevron
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron-right"
                        size: 18
                        color: Theme.muted
                    }
                }
            }
        }
    }
    Rectangle {
        id: divider
        visible: roles.sideBySide
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: listPane.right
        width: 1
        color: Theme.border
    }
    Loader {
        id: editorPane
        objectName: "roleEditorPane"
        active: roles.showEditor
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: roles.sideBySide ? divider.right : parent.left
        anchors.right: parent.right
        sourceComponent: RoleEditor {
            state: tab.state
            roleId: roles.selected
            onCloseRequested: roles.clearSelection()
        }
    }
}
