// The level line of a profile card in a space: a gold trophy, "Level N" in
// bold and, muted, the place and XP; tapping it opens the leaderboard.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: line
    property string level
    property string rest
    objectName: "levelLine"
    text: "Level " + level + rest
    Accessible.name: text
    hoverEnabled: true
    padding: 2
    contentItem: Row {
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "trophy"
            size: 18
            color: "#F0B232"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Level " + line.level
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: line.rest
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
        }
    }
    background: Rectangle {
        radius: 6
        color: line.hovered ? Theme.hover : "transparent"
    }
}
