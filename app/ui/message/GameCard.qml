// A message's tic-tac-toe game (stands in until the game card is shown).
import QtQuick
import App

CardStandIn {
    property var state
    property var game
    property var serverId
    objectName: "gameCard"
    kind: "Tic-tac-toe"
    title: ""
}
