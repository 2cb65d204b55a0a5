// One bubble of the moments strip: the avatar in its ring (shaded while
// unseen, plain once seen, none without moments) and the label below.
import QtQuick
import App

Item {
    id: bubble
    property var state
    property var userId
    property string label
    property string ring: "none"
    property bool plus: false
    property color backColor: Theme.sidebar
    signal tapped()
    signal longPressed()
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: bubble.tapped()
    Keys.onReturnPressed: bubble.tapped()
    Keys.onSpacePressed: bubble.tapped()
    width: 72
    height: 96

    Item {
        id: face
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 62
        height: 62
        Rectangle {
            objectName: "momentRing"
            anchors.fill: parent
            radius: width / 2
            visible: bubble.ring !== "none"
            color: Theme.border
            gradient: bubble.ring === "unseen" ? shade : null
            Gradient {
                id: shade
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.accent }
                GradientStop { position: 1; color: "#22D3EE" }
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 57
            height: 57
            radius: width / 2
            color: bubble.backColor
        }
        UserAvatar {
            anchors.centerIn: parent
            state: bubble.state
            userId: bubble.userId
            size: 52
        }
        Rectangle {
            visible: bubble.plus
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 1
            anchors.bottomMargin: 1
            width: 20
            height: 20
            radius: 10
            color: Theme.accent
            border.width: 2
            border.color: bubble.backColor
            Icon {
                anchors.centerIn: parent
                name: "plus"
                size: 12
                color: "white"
            }
        }
    }
    Text {
        anchors.top: face.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: bubble.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.muted
        font.pixelSize: 11.5 * AppFrame.textScale
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: bubble.tapped()
        onPressAndHold: bubble.longPressed()
    }
}
