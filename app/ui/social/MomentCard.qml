// One user's card on the Moments page: the ringed avatar, the title, the
// number of updates with the time of the newest, and a play mark.
import QtQuick
import App

Rectangle {
    id: card
    property var state
    property var userId
    property string title
    property string line
    property bool unseen: false
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: line
    Accessible.onPressAction: card.tapped()
    Keys.onReturnPressed: card.tapped()
    Keys.onSpacePressed: card.tapped()
    implicitHeight: 72
    radius: 16
    color: area.containsMouse ? Qt.tint(Theme.raised, Theme.hover) : Theme.raised
    Behavior on color { ColorAnimation { duration: 140 } }

    Item {
        id: face
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 52
        height: 52
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.border
            gradient: card.unseen ? shade : null
            Gradient {
                id: shade
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.accent }
                GradientStop { position: 1; color: "#22D3EE" }
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 48
            height: 48
            radius: width / 2
            color: Theme.raised
        }
        UserAvatar {
            anchors.centerIn: parent
            state: card.state
            userId: card.userId
            size: 44
        }
    }
    Column {
        anchors.left: face.right
        anchors.leftMargin: 12
        anchors.right: play.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            font.pixelSize: 15 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            text: card.line
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
        }
    }
    Icon {
        id: play
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron-right"
        size: 24
        color: Theme.accent
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }
}
