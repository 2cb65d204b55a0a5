// The picture viewer: the picture at its full size over a dark backdrop,
// centred, zoomed with the wheel or a pinch and panned by dragging, with
// "Save" and "Close" at the top right.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: viewer
    objectName: "imageViewer"
    property var state
    property var attachment
    // The zoom over the fitted size (1: the whole picture fits).
    property real zoom: 1
    readonly property size full: picture.declaredSize
    // The picture's size at zoom 1: its full size, reduced to fit.
    readonly property real fitScale: full.width > 0 && full.height > 0
        ? Math.min(1, flick.width / full.width, flick.height / full.height) : 1
    x: 0
    y: 0
    width: parent ? parent.width : 800
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.87) }

    function zoomBy(factor) {
        const top = full.width > 0 ? Math.max(1, 4 / fitScale) : 4
        zoom = Math.max(1, Math.min(top, zoom * factor))
    }
    function save() {
        const call = actions.saveAndOpen(viewer.attachment)
        call.failed.connect(function(error) {
            if (viewer.opened)
                Ui.toast(saveButton, error)
        })
    }

    AttachmentActions {
        id: actions
        state: viewer.state
    }
    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 16
        clip: true
        contentWidth: Math.max(width, picture.width)
        contentHeight: Math.max(height, picture.height)
        boundsBehavior: Flickable.StopAtBounds
        AttachmentPicture {
            id: picture
            objectName: "imageViewerPicture"
            x: (flick.contentWidth - width) / 2
            y: (flick.contentHeight - height) / 2
            // Until the picture's size is known it is decoded for the
            // whole view, then shown at its own size (fitted, zoomed).
            width: viewer.full.width > 0 ? viewer.full.width * viewer.fitScale * viewer.zoom : flick.width
            height: viewer.full.height > 0 ? viewer.full.height * viewer.fitScale * viewer.zoom : flick.height
            state: viewer.state
            fileId: viewer.attachment && viewer.attachment.id ? String(viewer.attachment.id) : ""
            fileKey: viewer.attachment && viewer.attachment.key ? String(viewer.attachment.key) : ""
            fillMode: Image.PreserveAspectFit
        }
        PinchHandler {
            target: null
            onActiveScaleChanged: {
                viewer.zoomBy(activeScale / (viewer._lastScale > 0 ? viewer._lastScale : 1))
                viewer._lastScale = activeScale
            }
            onActiveChanged: viewer._lastScale = 1
        }
        WheelHandler {
            onWheel: function(event) { viewer.zoomBy(event.angleDelta.y > 0 ? 1.2 : 1 / 1.2) }
        }
        TapHandler {
            onDoubleTapped: viewer.zoom = viewer.zoom > 1 ? 1 : 2
        }
    }
    property real _lastScale: 1
    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        RoundIconButton {
            id: saveButton
            objectName: "imageViewerSave"
            icon: "download"
            tooltip: "Save"
            fill: Qt.rgba(1, 1, 1, 0.16)
            onClicked: viewer.save()
        }
        RoundIconButton {
            objectName: "imageViewerClose"
            icon: "close"
            tooltip: "Close"
            fill: Qt.rgba(1, 1, 1, 0.16)
            onClicked: viewer.close()
        }
    }
}
