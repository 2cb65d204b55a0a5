// One user's moments over the whole window: a bar per moment, the header
// with the person and the time, the card that plays the moments six
// seconds each (a tap on its left goes back, elsewhere on; holding it
// pauses), and the reactions under it.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: viewer
    property var state
    property var entry
    objectName: "momentViewer"
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.87) }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 180; easing.type: Easing.OutCubic }
    }
    onOpened: viewerModel.load()
    onClosed: viewerModel.close()

    MomentViewerModel {
        id: viewerModel
        state: viewer.state
        entry: viewer.entry
        onCloseRequested: viewer.close()
        onLoadFailed: function(error) { Ui.toast(viewer.contentItem, error) }
        onCurrentChanged: fade.restart()
    }

    function addAnother() {
        viewerModel.pause()
        const dialog = Social.postMomentDialog(viewer.contentItem, viewer.state)
        if (!dialog)
            return
        dialog.closed.connect(function() {
            if (!viewerModel.closed)
                viewerModel.load()
        })
    }

    contentItem: Item {
        Column {
            id: column
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: 12
            width: Math.min(460, parent.width)
            spacing: 10

            Row {
                id: bars
                objectName: "momentBars"
                x: 12
                width: parent.width - 24
                spacing: 4
                Repeater {
                    model: viewerModel.bars
                    Rectangle {
                        required property int index
                        width: (bars.width - (viewerModel.bars - 1) * bars.spacing) / Math.max(1, viewerModel.bars)
                        height: 3
                        radius: 1.5
                        color: Qt.rgba(1, 1, 1, 0.24)
                        Rectangle {
                            height: parent.height
                            radius: parent.radius
                            color: "white"
                            width: parent.width * (viewerModel.loading ? 0
                                   : index < viewerModel.index ? 1
                                   : index === viewerModel.index ? viewerModel.progress : 0)
                        }
                    }
                }
            }

            Item {
                id: header
                x: 12
                width: parent.width - 24
                height: 40
                UserAvatar {
                    id: face
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    state: viewer.state
                    userId: viewerModel.user
                    size: 34
                }
                Column {
                    anchors.left: face.right
                    anchors.leftMargin: 10
                    anchors.right: buttons.left
                    anchors.verticalCenter: parent.verticalCenter
                    UserName {
                        width: parent.width
                        state: viewer.state
                        userId: viewerModel.user
                        plainColor: "white"
                        color: "white"
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "momentTime"
                        text: viewerModel.hasCurrent ? viewerModel.current.timeText : ""
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.pixelSize: 12 * AppFrame.textScale
                    }
                }
                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    HomeIconButton {
                        objectName: "momentAddAnother"
                        visible: viewerModel.own
                        icon: "plus-circle"
                        iconColor: "white"
                        tooltip: "Add another"
                        onClicked: viewer.addAnother()
                    }
                    HomeIconButton {
                        objectName: "momentClose"
                        icon: "close"
                        iconColor: "white"
                        tooltip: "Close"
                        onClicked: viewerModel.close()
                    }
                }
            }

            Item {
                id: cardArea
                width: parent.width
                height: column.height - bars.height - header.height - under.height - 3 * column.spacing - 12
                Canvas {
                    id: card
                    objectName: "momentCard"
                    anchors.fill: parent
                    anchors.margins: 12
                    readonly property color base: Theme.forId(viewerModel.user)
                    onBaseChanged: requestPaint()
                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const shade = ctx.createLinearGradient(0, 0, width, height)
                        shade.addColorStop(0, base)
                        shade.addColorStop(1, Qt.darker(base, 2))
                        ctx.fillStyle = shade
                        ctx.beginPath()
                        ctx.roundedRect(0, 0, width, height, 24, 24)
                        ctx.fill()
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: viewerModel.loading
                        visible: running
                        palette.dark: "white"
                    }
                    Text {
                        objectName: "momentNothing"
                        anchors.centerIn: parent
                        visible: !viewerModel.loading && viewerModel.count === 0
                        text: "Nothing here any more"
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.pixelSize: 16 * AppFrame.textScale
                    }
                    MomentBody {
                        id: momentBody
                        anchors.fill: parent
                        visible: viewerModel.hasCurrent
                        state: viewer.state
                        item: viewerModel.current
                        NumberAnimation on opacity {
                            id: fade
                            from: 0
                            to: 1
                            duration: 220
                        }
                    }
                    MouseArea {
                        objectName: "momentTapArea"
                        anchors.fill: parent
                        property bool held: false
                        onClicked: function(mouse) { viewerModel.tapAt(mouse.x) }
                        onPressAndHold: {
                            held = true
                            viewerModel.pause()
                        }
                        onReleased: {
                            if (held) {
                                held = false
                                viewerModel.resume()
                            }
                        }
                        onCanceled: {
                            if (held) {
                                held = false
                                viewerModel.resume()
                            }
                        }
                    }
                }
            }

            Item {
                id: under
                width: parent.width
                height: 64
                Text {
                    objectName: "momentReactionSummary"
                    anchors.centerIn: parent
                    visible: viewerModel.hasCurrent && viewerModel.own
                    text: viewerModel.hasCurrent ? viewerModel.current.summary : ""
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 15
                }
                Row {
                    anchors.centerIn: parent
                    visible: viewerModel.hasCurrent && !viewerModel.own
                    spacing: 12
                    Repeater {
                        model: viewerModel.reactions
                        ReactButton {
                            required property string modelData
                            objectName: "momentReact_" + modelData
                            emoji: modelData
                            onSent: {
                                const emoji = modelData
                                const call = viewerModel.react(emoji)
                                Social.report(viewer.contentItem, call, "Sent " + emoji)
                            }
                        }
                    }
                }
            }
        }
    }
}
