// The Overview tab: the space's icon and name, changed by holders of
// Manage server (who also list it in Explore), and the owner's way to
// delete it by typing its name.
import QtQuick
import QtQuick.Controls.Basic
import App

Flickable {
    id: tab
    property var state
    signal deleted()
    objectName: "overviewTab"
    contentHeight: body.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ServerOverviewModel {
        id: overviewModel
        state: tab.state
        onNotice: function(text) { Ui.toast(tab, text) }
        onFailed: function(text) { Ui.toast(tab, text) }
        onDeleted: tab.deleted()
    }

    Column {
        id: body
        x: 24
        y: 24
        width: tab.width - 48
        spacing: 16

        TabHeading { text: "Server overview" }

        Row {
            spacing: 16
            ServerIcon {
                id: icon
                objectName: "overviewIcon"
                state: tab.state
                server: ({ id: overviewModel.serverId, name: overviewModel.name, icon: overviewModel.icon })
                selected: true
                tooltip: overviewModel.name
            }
            SettingsButton {
                objectName: "overviewUploadIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: overviewModel.canManage
                enabled: !overviewModel.busy
                text: "Upload icon"
                iconName: "picture"
                onClicked: overviewModel.uploadIcon()
            }
            SettingsButton {
                objectName: "overviewRemoveIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: overviewModel.canRemoveIcon
                enabled: !overviewModel.busy
                flatText: true
                text: "Remove"
                onClicked: overviewModel.removeIcon()
            }
        }

        DialogField {
            id: nameField
            width: Math.min(parent.width, 480)
            label: "Server name"
            fieldObjectName: "overviewName"
            field.enabled: overviewModel.canManage
            // What the user types is kept through the state's reloads.
            Component.onCompleted: text = overviewModel.name
        }

        SettingsButton {
            objectName: "overviewSave"
            visible: overviewModel.canManage
            enabled: !overviewModel.busy
            filled: true
            text: "Save changes"
            onClicked: overviewModel.saveName(nameField.text)
        }
        Text {
            objectName: "overviewReadOnly"
            visible: !overviewModel.canManage
            text: "You don't have permission to change these."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
        }

        // Keyed by the server: another server's listing starts afresh.
        Repeater {
            model: overviewModel.canManage ? [overviewModel.serverId] : []
            DirectoryListing {
                width: body.width
                overview: overviewModel
            }
        }

        Rectangle {
            objectName: "overviewDangerBox"
            visible: overviewModel.canDelete
            width: parent.width
            height: danger.implicitHeight + 32
            radius: 12
            color: "transparent"
            border.color: Qt.rgba(0xF2 / 255, 0x54 / 255, 0x5B / 255, 0.5)
            Item {
                id: danger
                anchors.fill: parent
                anchors.margins: 16
                implicitHeight: Math.max(dangerText.implicitHeight, deleteButton.implicitHeight)
                Column {
                    id: dangerText
                    anchors.left: parent.left
                    anchors.right: deleteButton.left
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        text: "Delete server"
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 15 * AppFrame.textScale
                        font.weight: Font.Bold
                    }
                    Text {
                        width: parent.width
                        text: "Removes every channel and message for everyone. This can't be undone."
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                        wrapMode: Text.Wrap
                    }
                }
                SettingsButton {
                    id: deleteButton
                    objectName: "overviewDelete"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !overviewModel.busy
                    filled: true
                    destructive: true
                    text: "Delete"
                    onClicked: Ui.openDialog(tab, deleteDialog, {})
                }
            }
        }
    }

    Component {
        id: deleteDialog
        DeleteServerDialog { overview: overviewModel }
    }
}
