// A message's tic-tac-toe game: the players, the 3 by 3 board with the
// winning line tinted, and the status line. A cell the user may play hands
// its index to `played`; the board changes once the move comes back
// through the conversation.
import QtQuick
import App

Rectangle {
    id: card
    property var state
    property var game
    property var serverId
    signal played(int cell)
    readonly property var g: game ? game : ({})
    readonly property real cellSize: (width - 28 - 2 * 6) / 3
    objectName: "gameCard"
    width: 260
    implicitHeight: column.implicitHeight + 28
    height: implicitHeight
    radius: 12
    color: Theme.raised
    border.width: 1
    border.color: Theme.border

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10
        Row {
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "grid"
                size: 18
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Tic-tac-toe"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: Font.ExtraBold
            }
        }
        Text {
            objectName: "gamePlayers"
            width: parent.width
            text: card.g.players ? card.g.players : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.muted
            font.pixelSize: 12.5 * AppFrame.textScale
        }
        Grid {
            columns: 3
            spacing: 6
            Repeater {
                // A fixed board of nine: the cells stay as the game changes,
                // so a new mark scales in.
                model: 9
                Rectangle {
                    id: cell
                    required property int index
                    readonly property var modelData: card.g.board && card.g.board.length === 9
                                                     ? card.g.board[index]
                                                     : ({mark: "", second: false, playable: false, tinted: false})
                    objectName: "gameCell_" + index
                    width: card.cellSize
                    height: card.cellSize
                    radius: 8
                    color: modelData.tinted
                           ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                           : Theme.chat
                    Behavior on color { ColorAnimation { duration: 200 } }
                    activeFocusOnTab: modelData.playable === true
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.mark.length > 0 ? modelData.mark : "Empty square " + (index + 1)
                    Accessible.onPressAction: if (cell.modelData.playable) card.played(cell.index)
                    Keys.onReturnPressed: if (cell.modelData.playable) card.played(cell.index)
                    Keys.onSpacePressed: if (cell.modelData.playable) card.played(cell.index)
                    Text {
                        id: markText
                        anchors.centerIn: parent
                        text: cell.modelData.mark
                        textFormat: Text.PlainText
                        color: cell.modelData.second ? "#F0B232" : Theme.accent
                        font.pixelSize: 30
                        font.weight: Font.ExtraBold
                        scale: text.length > 0 ? 1 : 0
                        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutBack } }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: cell.modelData.playable === true
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: card.played(cell.index)
                    }
                    FocusRing {}
                }
            }
        }
        Text {
            objectName: "gameStatus"
            width: parent.width
            text: card.g.status ? card.g.status : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: card.g.myTurn === true ? Theme.accent : Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.Bold
        }
    }
}
