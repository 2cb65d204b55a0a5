// The editor of one role: its name, its colour from the twenty choices and
// one switch per permission; "Save role" and "Delete role" for holders of
// Manage roles. The default role keeps its name and has no colour.
import QtQuick
import QtQuick.Controls.Basic
import App

Flickable {
    id: editor
    property var state
    property var roleId
    signal closeRequested()
    objectName: "roleEditor"
    contentHeight: body.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    function rgb(c) { return Qt.rgba(((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255, 1) }

    RoleEditorModel {
        id: role
        state: editor.state
        roleId: editor.roleId
        onFailed: function(text) { Ui.toast(editor, text) }
        onDeleted: editor.closeRequested()
    }
    readonly property alias model: role

    Column {
        id: body
        x: 24
        y: 20
        width: editor.width - 48
        spacing: 14

        Item {
            width: parent.width
            height: Math.max(back.height, editTitle.implicitHeight)
            HomeIconButton {
                id: back
                objectName: "roleEditorBack"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                icon: "back"
                tooltip: "Back"
                onClicked: editor.closeRequested()
            }
            ModTitle {
                id: editTitle
                objectName: "roleEditorTitle"
                anchors.left: back.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: role.title
            }
        }
        DialogField {
            id: nameField
            width: parent.width
            label: "Role name"
            fieldObjectName: "roleName"
            text: role.name
            enabled: role.canManage && !role.isDefault
            field.maximumLength: role.nameMax
            onTextChanged: role.name = text
        }
        Column {
            visible: !role.isDefault
            width: parent.width
            spacing: 8
            TabHeading { small: true; text: "Colour" }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: role.colours
                    AbstractButton {
                        id: swatch
                        required property var modelData
                        required property int index
                        objectName: "roleColour_" + index
                        width: 34
                        height: 34
                        enabled: role.canManage
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData === 0 ? "No colour" : "Colour " + index
                        Accessible.checked: role.color === modelData
                        onClicked: role.color = modelData
                        background: Rectangle {
                            radius: 8
                            color: swatch.modelData === 0 ? Theme.input : editor.rgb(swatch.modelData)
                            // A faint outline keeps a swatch as light as the
                            // page (white on a light palette) in sight.
                            border.width: role.color === swatch.modelData ? 2 : 1
                            border.color: role.color === swatch.modelData ? Theme.text : Theme.border
                        }
                        contentItem: Item {
                            Icon {
                                visible: swatch.modelData === 0
                                anchors.centerIn: parent
                                name: "block"
                                size: 16
                                color: Theme.muted
                            }
                        }
                    }
                }
            }
        }
        TabHeading { small: true; text: "Permissions" }
        Column {
            width: parent.width
            spacing: 4
            Repeater {
                model: role.permissions
                LabeledSwitch {
                    required property var row
                    width: parent.width
                    text: row.label
                    detail: row.description
                    switchObjectName: "rolePerm_" + row.bit
                    checked: row.on
                    enabled: role.canManage
                    onCheckedChanged: if (checked !== row.on) role.setPermission(row.bit, checked)
                }
            }
        }
        Row {
            visible: role.canManage
            spacing: 12
            SettingsButton {
                objectName: "roleSave"
                filled: true
                enabled: !role.busy
                text: "Save role"
                onClicked: role.save()
            }
            ModDangerButton {
                objectName: "roleDelete"
                visible: !role.isDefault
                enabled: !role.busy
                text: "Delete role"
                onClicked: role.remove()
            }
        }
    }
}
