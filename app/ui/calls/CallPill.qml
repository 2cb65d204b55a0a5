// The green capsule at the top while a call runs behind the chats: the
// call's title and time, mute and hang up; a tap elsewhere opens the call
// screen again.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: pill
    objectName: "callPill"
    property var state
    property var tapped
    readonly property var calls: state ? state.calls : null
    width: row.implicitWidth + 24
    height: 48
    radius: 30
    color: "#23A55A"
    Accessible.role: Accessible.Button
    Accessible.name: title.text
    Accessible.onPressAction: if (pill.tapped) pill.tapped()

    CallScreenModel {
        id: screen
        state: pill.state ? pill.state : null
    }

    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    MouseArea {
        objectName: "callPillExpand"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: if (pill.tapped) pill.tapped()
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "sound-wave"
            size: 18
            color: "white"
        }
        Text {
            id: title
            objectName: "callPillTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 200)
            text: screen.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Text {
            objectName: "callPillTimer"
            anchors.verticalCenter: parent.verticalCenter
            text: timer.text
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 14 * AppFrame.textScale
            CallTimer {
                id: timer
                state: pill.state ? pill.state : null
                running: pill.visible
            }
        }
        CallRoundButton {
            objectName: "callPillMute"
            anchors.verticalCenter: parent.verticalCenter
            diameter: 32
            iconSize: 18
            face: Qt.rgba(1, 1, 1, 0.18)
            iconName: pill.calls && pill.calls.muted ? "mic-off" : "mic"
            tip: pill.calls && pill.calls.muted ? "Unmute" : "Mute"
            onClicked: pill.calls.toggleMuteNow()
        }
        CallRoundButton {
            objectName: "callPillHangUp"
            anchors.verticalCenter: parent.verticalCenter
            diameter: 32
            iconSize: 18
            face: "#F2545B"
            iconName: "call-end"
            tip: "Hang up"
            onClicked: pill.calls.hangUpFrom()
        }
    }
}
