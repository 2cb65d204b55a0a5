// "New group chat": an optional name and up to nine accepted friends to
// tick; "Create" closes the dialog and makes the group.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    property var state
    property Item ctx
    objectName: "newGroupDialog"
    title: "New group chat"
    width: Math.min(420 + leftPadding + rightPadding, parent ? parent.width - 32 : 464)
    height: Math.min(420 + topPadding + bottomPadding + 60, parent ? parent.height - 32 : 520)

    NewGroupModel {
        id: group
        state: dialog.state
    }

    function create() {
        const call = group.create()
        if (!call)
            return
        const ctx = dialog.ctx
        call.failed.connect(function(error) {
            if (Ui.mounted(ctx))
                Ui.toast(ctx, error)
        })
        dialog.finish(true)
    }

    contentItem: Item {
        DialogField {
            id: name
            width: parent.width
            label: "Group name (optional)"
            fieldObjectName: "groupNameField"
            field.maximumLength: group.nameMax
            onTextChanged: group.name = text
        }
        Text {
            id: counter
            objectName: "groupPickedText"
            anchors.top: name.bottom
            anchors.topMargin: 8
            text: group.pickedText
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12.5 * AppFrame.textScale
        }
        ListView {
            id: friends
            objectName: "groupFriends"
            anchors.top: counter.bottom
            anchors.topMargin: 8
            anchors.bottom: actions.top
            anchors.bottomMargin: 12
            width: parent.width
            clip: true
            model: group.rows
            delegate: Rectangle {
                id: friendRow
                required property var row
                objectName: "groupFriend_" + row.user
                width: ListView.view.width
                height: 52
                radius: 12
                enabled: row.enabled
                opacity: enabled ? 1 : 0.45
                color: area.containsMouse && enabled ? Theme.hover : "transparent"
                Accessible.role: Accessible.CheckBox
                Accessible.name: "@" + row.handle
                Accessible.checkable: true
                Accessible.checked: row.picked
                Accessible.onPressAction: if (enabled) group.toggle(row.user)
                Rectangle {
                    id: box
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 6
                    color: friendRow.row.picked ? Theme.accent : "transparent"
                    border.width: friendRow.row.picked ? 0 : 2
                    border.color: Theme.muted
                    Icon {
                        anchors.centerIn: parent
                        visible: friendRow.row.picked
                        name: "check"
                        size: 14
                        color: "white"
                    }
                }
                UserAvatar {
                    id: face
                    anchors.left: box.right
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    state: dialog.state
                    userId: friendRow.row.user
                    size: 34
                    showStatus: true
                    ringColor: Theme.theme.dialogBackground
                }
                Column {
                    anchors.left: face.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    UserName {
                        width: parent.width
                        state: dialog.state
                        userId: friendRow.row.user
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                    Text {
                        width: parent.width
                        text: "@" + friendRow.row.handle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.muted
                        font.pixelSize: 12.5 * AppFrame.textScale
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: group.toggle(friendRow.row.user)
                }
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 8
            DialogButton {
                objectName: "groupCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "groupCreate"
                text: "Create"
                filled: true
                enabled: group.canCreate
                onClicked: dialog.create()
            }
        }
    }
}
