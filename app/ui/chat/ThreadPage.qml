// One thread over its conversation: a bar with the way back and the
// thread's place, and the thread's own chat view under it.
import QtQuick
import App

Rectangle {
    id: page
    property var state
    property var channel
    property var peer
    property string threadRoot
    signal closeRequested()
    objectName: "threadPageView"
    color: Theme.chat
    // Presses do not reach the conversation underneath.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; Accessible.ignored: true }

    Keys.onEscapePressed: page.closeRequested()

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 52
        color: Theme.chat
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.border
        }
        HeaderButton {
            id: back
            objectName: "threadBack"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "back"
            tip: "Back"
            onClicked: page.closeRequested()
        }
        Icon {
            id: forumIcon
            anchors.left: back.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            name: "forum"
            size: 20
            color: Theme.muted
        }
        Text {
            objectName: "threadTitle"
            anchors.left: forumIcon.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: page.channel ? "Thread in #" + page.channel.name : "Thread"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 16 * AppFrame.textScale
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
    }

    ChatView {
        objectName: "threadView"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        state: page.state
        channel: page.channel
        peer: page.peer
        threadRoot: page.threadRoot
    }
}
