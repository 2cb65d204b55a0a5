// The people I blocked, each with "Unblock", as a bottom sheet that shows
// every change of the blocked set while it is open.
import QtQuick
import QtQuick.Controls.Basic
import App

PeopleSheet {
    id: sheet
    objectName: "blockedSheet"
    property var state
    readonly property bool loaded: blocked.loaded

    BlockedModel {
        id: blocked
        state: sheet.state ? sheet.state : null
    }

    contentItem: Column {
        id: column
        spacing: 10
        Text {
            text: "Blocked people"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 18 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            objectName: "noneBlocked"
            visible: blocked.rows.count === 0
            text: "You haven't blocked anyone."
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 14 * AppFrame.textScale
        }
        ListView {
            id: list
            width: column.width
            height: Math.min(contentHeight, sheet.maxHeight - 120)
            visible: blocked.rows.count > 0
            clip: true
            model: blocked.rows
            delegate: Item {
                id: entry
                required property var row
                objectName: "blockedRow_" + row.user
                width: list.width
                height: 52
                UserAvatar {
                    id: avatar
                    anchors.verticalCenter: parent.verticalCenter
                    state: sheet.state
                    userId: entry.row.user
                    size: 36
                    showStatus: true
                    ringColor: Theme.raised
                }
                UserName {
                    anchors.left: avatar.right
                    anchors.leftMargin: 12
                    anchors.right: unblock.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    state: sheet.state
                    userId: entry.row.user
                    font.pixelSize: 14 * AppFrame.textScale
                    font.weight: Font.DemiBold
                }
                DialogButton {
                    id: unblock
                    objectName: "unblock_" + entry.row.user
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Unblock"
                    onClicked: {
                        const call = sheet.state.unblockFrom(entry.row.user)
                        call.failed.connect(function(error) {
                            if (Ui.mounted(column))
                                Ui.toast(sheet, error)
                        })
                    }
                }
            }
        }
    }
}
