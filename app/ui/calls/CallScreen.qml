// The full-window view of the active call or voice room: a tile per person
// (their video or their avatar), the title and running time, the own
// preview, and the controls. Its colours are its own, not the theme's.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import App

Rectangle {
    id: screen
    objectName: "callScreen"
    property var state
    property var backToChats
    readonly property var calls: state ? state.calls : null
    color: "#0F1115"

    CallScreenModel {
        id: view
        objectName: "callScreenModel"
        state: screen.state ? screen.state : null
    }

    function toastFailure(call) {
        call.failed.connect(function(error) {
            if (Ui.mounted(screen))
                Ui.toast(screen, error)
        })
    }

    // Header: back, title, lock, timer.
    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        height: 52
        CallRoundButton {
            id: back
            objectName: "callBackToChats"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            diameter: 40
            iconSize: 20
            face: Qt.rgba(1, 1, 1, 0.12)
            iconName: "chevron-down"
            tip: "Back to chats"
            onClicked: if (screen.backToChats) screen.backToChats()
        }
        Column {
            anchors.left: back.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "callTitle"
                width: parent.width
                text: view.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.pixelSize: 18 * AppFrame.textScale
                font.weight: Font.Bold
            }
            Row {
                spacing: 4
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "lock"
                    size: 12
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Text {
                    objectName: "callTimer"
                    text: timer.text
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 13 * AppFrame.textScale
                    CallTimer {
                        id: timer
                        state: screen.state ? screen.state : null
                        running: screen.visible
                    }
                }
                Text {
                    text: "  ·  End-to-end encrypted"
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.38)
                    font.pixelSize: 13 * AppFrame.textScale
                }
            }
        }
    }

    // The tiles.
    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: controls.top
        anchors.margins: 12
        readonly property int columns: view.columnsFor(view.count, width, height)
        readonly property int rows: Math.max(1, view.rowsFor(view.count, width, height))
        readonly property real tileWidth: (width - 10 * (columns - 1)) / columns
        readonly property real tileHeight: (height - 10 * (rows - 1)) / rows

        Text {
            objectName: "callWaiting"
            anchors.centerIn: parent
            visible: view.count === 0
            text: "Waiting for others to join…"
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 15 * AppFrame.textScale
        }
        Repeater {
            model: view
            delegate: Item {
                id: cell
                objectName: "callTile_" + user
                required property int index
                required property var user
                required property bool peer
                required property bool video
                required property bool muted
                required property bool speaking
                required property string caption
                required property string handle
                x: (index % body.columns) * (body.tileWidth + 10)
                y: Math.floor(index / body.columns) * (body.tileHeight + 10)
                width: body.tileWidth
                height: body.tileHeight
                CallPeerTile {
                    anchors.fill: parent
                    state: screen.state
                    user: cell.user
                    peer: cell.peer
                    video: cell.video
                    muted: cell.muted
                    speaking: cell.speaking
                    caption: cell.caption
                    handle: cell.handle
                }
            }
        }

        // The own video.
        Rectangle {
            objectName: "callPreview"
            visible: view.previewShown
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            width: 150
            height: 100
            radius: 14
            color: "black"
            clip: true
            CallVideo {
                objectName: "callPreviewVideo"
                anchors.fill: parent
                state: view.previewShown && screen.state ? screen.state : null
                cover: true
                mirrored: view.previewMirrored
            }
        }
    }

    // The controls: rows of as many as fit, each row centred.
    Item {
        id: controls
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        readonly property real itemWidth: 72
        readonly property real itemHeight: mute.implicitHeight
        readonly property int total: 5
        readonly property int perRow: view.controlsPerRow(width, itemWidth, 14)
        readonly property int rowCount: Math.ceil(total / perRow)
        height: rowCount * itemHeight + (rowCount - 1) * 10
        function xAt(i) {
            const row = Math.floor(i / perRow)
            const inRow = Math.min(perRow, total - row * perRow)
            const rowWidth = inRow * itemWidth + (inRow - 1) * 14
            return (width - rowWidth) / 2 + (i % perRow) * (itemWidth + 14)
        }
        function yAt(i) { return Math.floor(i / perRow) * (itemHeight + 10) }
        CallControlButton {
            id: mute
            objectName: "callMute"
            x: controls.xAt(0)
            y: controls.yAt(0)
            iconName: screen.calls && screen.calls.muted ? "mic-off" : "mic"
            label: view.micLabel
            on: !(screen.calls && screen.calls.muted)
            level: screen.calls ? screen.calls.micLevel : 0
            hasLevel: true
            onClicked: screen.calls.toggleMuteNow()
        }
        CallControlButton {
            objectName: "callCamera"
            x: controls.xAt(1)
            y: controls.yAt(1)
            iconName: screen.calls && screen.calls.cameraOn ? "video" : "video-off"
            label: "Camera"
            on: screen.calls ? screen.calls.cameraOn : false
            onClicked: screen.toastFailure(screen.calls.toggleCameraFrom())
        }
        CallControlButton {
            objectName: "callScreenShare"
            x: controls.xAt(2)
            y: controls.yAt(2)
            iconName: screen.calls && screen.calls.screenOn ? "screen-stop" : "screen-share"
            label: view.screenLabel
            on: screen.calls ? screen.calls.screenOn : false
            onClicked: {
                if (screen.calls.screenOn) {
                    screen.toastFailure(screen.calls.toggleScreenFrom(null))
                    return
                }
                Screens.pickScreen(screen, screen.state, function(source) {
                    if (source !== undefined && source !== null && Ui.mounted(screen))
                        screen.toastFailure(screen.calls.toggleScreenFrom(source))
                })
            }
        }
        CallControlButton {
            objectName: "callAudio"
            x: controls.xAt(3)
            y: controls.yAt(3)
            iconName: "sliders"
            label: "Audio"
            on: false
            onClicked: Screens.showAudioSettings(screen, screen.state)
        }
        CallControlButton {
            objectName: "callHangUp"
            x: controls.xAt(4)
            y: controls.yAt(4)
            iconName: "call-end"
            label: view.hangUpLabel
            danger: true
            onClicked: screen.calls.hangUpFrom()
        }
    }
}
