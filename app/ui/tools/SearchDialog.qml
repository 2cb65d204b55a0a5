// "Search messages": finds messages by words among what this device holds,
// in the conversation it was opened from ("This chat") or everywhere, the
// newest first. Tapping a hit closes the dialog and opens its conversation
// at its newest messages.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: dialog
    objectName: "searchDialog"
    property var state
    property var channelId
    property var peer
    property alias query: field.text
    title: "Search messages"
    width: Math.min(560 + leftPadding + rightPadding, parent ? parent.width - 32 : 604)
    onOpened: field.field.forceActiveFocus()

    MessageSearch {
        id: search
        state: dialog.state ? dialog.state : null
        channelId: dialog.channelId
        dmPeer: dialog.peer
        query: field.text
    }

    contentItem: Column {
        spacing: 0
        Item {
            width: parent.width
            height: Math.min(520, dialog.parent ? dialog.parent.height - 200 : 520)

            DialogField {
                id: field
                width: parent.width
                icon: "search"
                hint: "Words to find"
                fieldObjectName: "searchField"
            }
            Row {
                id: choice
                anchors.top: field.bottom
                anchors.topMargin: 10
                visible: search.hasChoice
                spacing: 8
                ChoiceChip {
                    objectName: "searchHere"
                    iconName: "chat"
                    text: "This chat"
                    chosen: search.here
                    onClicked: search.here = true
                }
                ChoiceChip {
                    objectName: "searchEverywhere"
                    iconName: "compass"
                    text: "Everywhere"
                    chosen: !search.here
                    onClicked: search.here = false
                }
            }
            Text {
                id: note
                anchors.top: choice.visible ? choice.bottom : field.bottom
                anchors.topMargin: 6 + (choice.visible ? 0 : 4)
                text: "Searches the messages saved on this device."
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: Math.round(12 * AppFrame.textScale)
            }
            Item {
                id: results
                anchors.top: note.bottom
                anchors.topMargin: 6
                anchors.bottom: parent.bottom
                width: parent.width

                Text {
                    objectName: "searchNoHits"
                    anchors.centerIn: parent
                    visible: search.phase === "noHits"
                    text: "No messages found"
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                }
                ListView {
                    id: list
                    objectName: "searchHits"
                    anchors.fill: parent
                    clip: true
                    visible: search.phase === "hits"
                    model: search.rows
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
                            objectName: "searchHit_" + entry.key
                            width: parent.width
                            state: dialog.state
                            row: entry.row
                            tappable: true
                            onTapped: {
                                search.open(entry.key)
                                dialog.close()
                            }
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
        }
        Item { width: 1; height: 16 }
        DialogButton {
            objectName: "searchClose"
            anchors.right: parent.right
            text: "Close"
            onClicked: dialog.close()
        }
    }
}
