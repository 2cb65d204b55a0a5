// "Add to group": the accepted friends who are not members yet; choosing
// one closes the dialog and adds them.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    property var state
    property Item ctx
    property var server
    objectName: "addToGroupDialog"
    title: "Add to group"
    width: Math.min(380, parent ? parent.width - 32 : 380)

    AddToGroupModel {
        id: candidates
        state: dialog.state
        server: dialog.server
    }

    function choose(user) {
        const call = candidates.add(user)
        const ctx = dialog.ctx
        if (call)
            call.failed.connect(function(error) {
                if (Ui.mounted(ctx))
                    Ui.toast(ctx, error)
            })
        dialog.finish(user)
    }

    contentItem: ListView {
        objectName: "addToGroupFriends"
        implicitHeight: Math.min(contentHeight, 360)
        clip: true
        model: candidates.rows
        delegate: Rectangle {
            id: friendRow
            required property var row
            objectName: "addToGroup_" + row.user
            width: ListView.view.width
            height: 48
            radius: 12
            color: area.containsMouse ? Theme.hover : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: Ui.shownText(name)
            Accessible.onPressAction: dialog.choose(row.user)
            UserAvatar {
                id: face
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                state: dialog.state
                userId: friendRow.row.user
                size: 32
                showStatus: true
                ringColor: Theme.theme.dialogBackground
            }
            UserName {
                id: name
                anchors.left: face.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                state: dialog.state
                userId: friendRow.row.user
                font.pixelSize: 14 * AppFrame.textScale
                font.weight: Font.DemiBold
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.choose(friendRow.row.user)
            }
        }
    }
}
