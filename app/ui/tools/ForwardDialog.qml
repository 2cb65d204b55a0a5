// "Forward to…": the places a message can go, filtered as the user types.
// Tapping a place answers its key; Cancel, Escape or a press outside answer
// nothing. The search text lasts while the dialog is open.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "forwardDialog"
    property var state
    // The search text, trimmed and lower-cased by the targets.
    property alias query: search.text
    title: "Forward to…"
    width: Math.min(420 + leftPadding + rightPadding, parent ? parent.width - 32 : 464)
    onOpened: search.field.forceActiveFocus()

    ForwardTargets {
        id: targets
        state: dialog.state ? dialog.state : null
        query: search.text
    }

    contentItem: Column {
        spacing: 8
        DialogField {
            id: search
            width: parent.width
            icon: "search"
            hint: "Search chats"
            fieldObjectName: "forwardSearch"
        }
        ListView {
            id: list
            objectName: "forwardTargets"
            width: parent.width
            height: Math.max(120, Math.min(420, dialog.parent ? dialog.parent.height - 200 : 420)
                             - search.height - 8)
            clip: true
            model: targets.rows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: entry
                required property var row
                required property string key
                readonly property bool direct: row.kind === "dm"
                objectName: "forwardTarget_" + key
                Accessible.name: Ui.shownText(entry.contentItem)
                width: ListView.view.width
                height: 52
                hoverEnabled: true
                background: Rectangle {
                    radius: 8
                    color: entry.hovered ? Theme.hover : "transparent"
                }
                contentItem: Item {
                    UserAvatar {
                        id: peerAvatar
                        visible: entry.direct
                        anchors.verticalCenter: parent.verticalCenter
                        size: 32
                        showStatus: true
                        state: dialog.state
                        userId: entry.direct ? entry.row.peer : undefined
                    }
                    Icon {
                        id: hashIcon
                        visible: !entry.direct
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        name: "hash"
                        size: 20
                        color: Theme.muted
                    }
                    UserName {
                        visible: entry.direct
                        anchors.left: peerAvatar.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        state: dialog.state
                        userId: entry.direct ? entry.row.peer : undefined
                        font.pixelSize: Math.round(15 * AppFrame.textScale)
                        font.weight: Font.DemiBold
                    }
                    Column {
                        visible: !entry.direct
                        anchors.left: parent.left
                        anchors.leftMargin: 44
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: "#" + (entry.row.name || "")
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.pixelSize: Math.round(15 * AppFrame.textScale)
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: entry.row.serverName || ""
                            textFormat: Text.PlainText
                            color: Theme.faint
                            font.pixelSize: Math.round(12 * AppFrame.textScale)
                            elide: Text.ElideRight
                        }
                    }
                }
                onClicked: dialog.finish(entry.key)
            }
            Text {
                objectName: "forwardNone"
                anchors.centerIn: parent
                visible: list.count === 0
                text: "No chats found"
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: Math.round(14 * AppFrame.textScale)
            }
        }
        DialogButton {
            objectName: "forwardCancel"
            anchors.right: parent.right
            text: "Cancel"
            onClicked: dialog.close()
        }
    }
}
