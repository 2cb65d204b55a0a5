// The pinned messages of a channel or a direct conversation. The list is
// fetched when the dialog opens and does not follow later changes; rows do
// nothing when tapped.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "pinsDialog"
    property var state
    property var channelId
    property var peer
    title: "Pinned messages"
    width: Math.min(480 + leftPadding + rightPadding, parent ? parent.width - 32 : 524)

    header: Row {
        padding: 22
        bottomPadding: 10
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "pin"
            size: 22
            color: Theme.text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: Math.round(20 * AppFrame.textScale)
            font.weight: Font.Bold
        }
    }

    PinsList {
        id: pins
        state: dialog.state ? dialog.state : null
        channelId: dialog.channelId
        dmPeer: dialog.peer
    }
    Component.onCompleted: pins.load()

    contentItem: Column {
        spacing: 16
        Item {
            id: body
            width: parent.width
            height: Math.min(460, dialog.parent ? dialog.parent.height - 200 : 460)

            BusyIndicator {
                objectName: "pinsLoading"
                anchors.centerIn: parent
                running: visible
                visible: pins.phase === "loading"
            }
            Text {
                objectName: "pinsError"
                anchors.centerIn: parent
                width: parent.width - 24
                visible: pins.phase === "failed"
                text: Ui.friendlyError(pins.error)
                textFormat: Text.PlainText
                color: "#F2545B"
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "pinsEmpty"
                anchors.centerIn: parent
                width: parent.width - 24
                visible: pins.phase === "empty"
                text: "Nothing pinned yet. Pin a message from its menu."
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            ListView {
                id: list
                objectName: "pinsRows"
                anchors.fill: parent
                clip: true
                visible: pins.phase === "list"
                model: pins.rows
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    id: entry
                    required property var row
                    required property string key
                    required property int index
                    width: ListView.view.width
                    height: tile.implicitHeight + 1
                    ResultTile {
                        id: tile
                        objectName: "pinRow_" + entry.key
                        width: parent.width
                        state: dialog.state
                        row: entry.row
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.border
                        visible: entry.index < list.count - 1
                    }
                }
            }
        }
        DialogButton {
            objectName: "pinsClose"
            anchors.right: parent.right
            text: "Close"
            onClicked: dialog.close()
        }
    }
}
