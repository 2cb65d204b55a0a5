// A server's XP leaderboard as a bottom sheet: my level with its progress,
// then every member with XP in order. Asked for once per opening.
import QtQuick
import QtQuick.Controls.Basic
import App

PeopleSheet {
    id: sheet
    objectName: "leaderboardSheet"
    property var state
    property var serverId
    sheetHeight: parent ? parent.height * 0.7 : 500

    LeaderboardModel {
        id: board
        state: sheet.state ? sheet.state : null
        serverId: sheet.serverId
    }

    // Dragging the handle area resizes the sheet between a quarter and the
    // whole height; down to a quarter closes it.
    MouseArea {
        parent: sheet.background
        width: parent.width
        height: 26
        cursorShape: Qt.SizeVerCursor
        property real startY: 0
        property real startHeight: 0
        onPressed: function(mouse) { startY = mapToItem(null, 0, mouse.y).y; startHeight = sheet.height }
        onPositionChanged: function(mouse) {
            const full = sheet.parent ? sheet.parent.height : 600
            const next = startHeight - (mapToItem(null, 0, mouse.y).y - startY)
            sheet.sheetHeight = Math.max(full * 0.25, Math.min(full, next))
        }
        onReleased: {
            const full = sheet.parent ? sheet.parent.height : 600
            if (sheet.sheetHeight <= full * 0.25 + 1)
                sheet.close()
        }
    }

    contentItem: Item {
        BusyIndicator {
            anchors.centerIn: parent
            visible: board.phase === "loading"
            running: visible
        }
        Text {
            objectName: "leaderboardError"
            anchors.centerIn: parent
            width: parent.width
            visible: board.phase === "failed"
            horizontalAlignment: Text.AlignHCenter
            text: board.error
            textFormat: Text.PlainText
            color: Theme.muted
            wrapMode: Text.Wrap
        }
        ListView {
            id: list
            objectName: "leaderboardList"
            anchors.fill: parent
            visible: board.phase === "ready"
            clip: true
            model: board.rows
            spacing: 2
            header: Column {
                width: list.width
                spacing: 10
                bottomPadding: 10
                Text {
                    text: "Leaderboard"
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 18 * AppFrame.textScale
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    text: "Members earn XP for chatting (once a minute). Only who posts counts: messages stay encrypted."
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 13 * AppFrame.textScale
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    width: parent.width
                    height: mine.implicitHeight + 28
                    radius: 14
                    color: Theme.input
                    Column {
                        id: mine
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 8
                        Item {
                            width: parent.width
                            height: levelLabel.implicitHeight
                            Text {
                                id: levelLabel
                                objectName: "myLevel"
                                text: board.levelText
                                textFormat: Text.PlainText
                                color: Theme.text
                                font.pixelSize: 16 * AppFrame.textScale
                                font.weight: Font.Bold
                            }
                            Text {
                                objectName: "myRank"
                                anchors.right: parent.right
                                visible: board.rankText.length > 0
                                text: board.rankText
                                textFormat: Text.PlainText
                                color: Theme.accent
                                font.pixelSize: 16 * AppFrame.textScale
                                font.weight: Font.Bold
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: 10
                            radius: 6
                            color: Theme.border
                            Rectangle {
                                objectName: "levelBar"
                                height: parent.height
                                radius: 6
                                color: "#F0B232"
                                width: 0
                                Component.onCompleted: width = Qt.binding(function() { return parent.width * board.fraction })
                                Behavior on width { NumberAnimation { duration: 700; easing.type: Easing.OutCubic } }
                            }
                        }
                        Text {
                            text: board.progressText
                            textFormat: Text.PlainText
                            color: Theme.muted
                            font.pixelSize: 12 * AppFrame.textScale
                        }
                    }
                }
                Text {
                    visible: list.count === 0
                    text: "Nobody has XP yet: start chatting!"
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 13 * AppFrame.textScale
                }
            }
            delegate: Item {
                id: entry
                required property var row
                objectName: "leaderboardRow_" + row.user
                width: list.width
                height: 52
                Text {
                    id: place
                    width: 30
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: entry.row.place
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: (entry.row.medal ? 20 : 14) * AppFrame.textScale
                    font.weight: Font.Bold
                }
                UserAvatar {
                    id: avatar
                    anchors.left: place.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    state: sheet.state
                    userId: entry.row.user
                    serverId: sheet.serverId
                    size: 36
                }
                Column {
                    anchors.left: avatar.right
                    anchors.leftMargin: 10
                    anchors.right: xp.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    UserName {
                        width: parent.width
                        state: sheet.state
                        userId: entry.row.user
                        serverId: sheet.serverId
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                    Text {
                        width: parent.width
                        text: "@" + entry.row.handle
                        textFormat: Text.PlainText
                        color: Theme.faint
                        font.pixelSize: 12 * AppFrame.textScale
                        elide: Text.ElideRight
                    }
                }
                Column {
                    id: xp
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        anchors.right: parent.right
                        text: entry.row.level
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.Bold
                    }
                    Text {
                        anchors.right: parent.right
                        text: entry.row.xp
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 12 * AppFrame.textScale
                    }
                }
            }
        }
    }
}
