// A picture loaded by its media reference ("media:<id>"): cached bytes show
// in the same frame, others once downloaded; the placeholder shows while
// there is no picture (another form of reference, a failed download). The
// picture is clipped to `radius`.
import QtQuick
import App

Item {
    id: root
    property var state
    property var reference
    property Component placeholder
    property int fillMode: Image.PreserveAspectCrop
    property real radius: 0
    readonly property bool ready: picture.ready

    Loader {
        anchors.fill: parent
        active: !picture.ready
        sourceComponent: root.placeholder
    }
    MediaPicture {
        id: picture
        anchors.fill: parent
        state: root.state ? root.state : null
        reference: root.reference ? String(root.reference) : ""
        fillMode: root.fillMode
        radius: root.radius
    }
}
