// A picture of a message: a box of its final size from the record's width
// and height, the picture covering it once its bytes are there (a spinner
// while they load, a broken-picture mark when they could not be had), and
// the viewer on a tap.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: box
    objectName: "imageAttachment"
    property var state
    property var attachment
    readonly property size boxSize: AttachText.inlineBox(attachment ? attachment.w : undefined,
                                                                attachment ? attachment.h : undefined)
    readonly property bool loaded: picture.status === 1
    width: boxSize.width
    height: boxSize.height
    implicitWidth: boxSize.width
    implicitHeight: boxSize.height
    radius: 12
    color: Theme.raised
    Accessible.role: Accessible.Graphic
    Accessible.name: attachment && attachment.n ? AttachText.displayName(String(attachment.n)) : "Picture"
    Accessible.onPressAction: box.openViewer()

    function openViewer() {
        if (!box.loaded)
            return
        Ui.openDialog(box, viewerComponent, { state: box.state, attachment: box.attachment })
    }

    AttachmentPicture {
        id: picture
        anchors.fill: parent
        state: box.state
        fileId: box.attachment && box.attachment.id ? String(box.attachment.id) : ""
        fileKey: box.attachment && box.attachment.key ? String(box.attachment.key) : ""
        radius: box.radius
    }
    BusyIndicator {
        objectName: "imageAttachmentLoading"
        anchors.centerIn: parent
        visible: picture.status === 0
        running: visible
        width: 24
        height: 24
        padding: 0
    }
    Icon {
        objectName: "imageAttachmentBroken"
        anchors.centerIn: parent
        visible: picture.status === 2
        name: "picture-off"
        size: 32
        color: Theme.faint
    }
    MouseArea {
        anchors.fill: parent
        enabled: box.loaded
        cursorShape: box.loaded ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: box.openViewer()
    }
    Component {
        id: viewerComponent
        ImageViewer {}
    }
}
