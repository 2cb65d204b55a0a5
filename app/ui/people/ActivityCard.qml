// What a person is playing, listening to or watching, in full: the heading
// by kind, a tile with the kind's icon in the caller's colour, the name on
// up to two lines and the detail line with the time so far, which moves on
// every 30 seconds while the card is shown.
import QtQuick
import App

Rectangle {
    id: card
    property var activity
    property var state
    // The caller's colour of the icon and its tile.
    property color tint: Theme.accent
    objectName: "activityCard"
    radius: 12
    color: Theme.input
    implicitHeight: column.implicitHeight + 24
    implicitWidth: 300

    ActivityView {
        id: view
        activity: card.activity === undefined ? null : card.activity
        state: card.state ? card.state : null
    }
    Timer {
        interval: 30000
        repeat: true
        running: card.visible
        onTriggered: view.tick()
    }

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        Text {
            objectName: "activityHeading"
            text: view.heading
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 11 * AppFrame.textScale
            font.weight: Font.ExtraBold
            font.letterSpacing: 0.6
        }
        Item {
            width: parent.width
            height: Math.max(tile.height, texts.implicitHeight)
            Rectangle {
                id: tile
                width: 44
                height: 44
                radius: 10
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.18)
                Icon {
                    anchors.centerIn: parent
                    name: view.icon
                    size: 24
                    color: card.tint
                }
            }
            Column {
                id: texts
                anchors.left: tile.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "activityName"
                    width: parent.width
                    text: view.name
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 14 * AppFrame.textScale
                    font.weight: Font.ExtraBold
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "activityDetail"
                    width: parent.width
                    visible: view.detail.length > 0
                    text: view.detail
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: Math.round(12.5 * AppFrame.textScale)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
