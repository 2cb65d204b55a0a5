// One running upload of the composer: an icon by its kind, then a spinner
// until the first report of the core, and from then a bar with the share
// stored so far.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: indicator
    property string kind
    property bool determinate: false
    property real fraction: 0
    property string percent
    height: 32
    width: row.implicitWidth + 20
    radius: 10
    color: Theme.raised
    border.color: Theme.border
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Uploading"
    Accessible.description: indicator.determinate ? indicator.percent : ""

    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: indicator.kind === "image" ? "picture" : indicator.kind === "voice" ? "mic" : "file"
            size: 16
            color: Theme.accent
        }
        BusyIndicator {
            objectName: indicator.objectName + "_spinner"
            anchors.verticalCenter: parent.verticalCenter
            visible: !indicator.determinate
            running: visible
            width: 20
            height: 20
            padding: 0
        }
        Rectangle {
            objectName: indicator.objectName + "_bar"
            anchors.verticalCenter: parent.verticalCenter
            visible: indicator.determinate
            width: 96
            height: 6
            radius: 3
            color: Theme.border
            Rectangle {
                objectName: indicator.objectName + "_fill"
                width: Math.round(parent.width * indicator.fraction)
                height: parent.height
                radius: parent.radius
                color: Theme.accent
            }
        }
        Text {
            objectName: indicator.objectName + "_percent"
            anchors.verticalCenter: parent.verticalCenter
            visible: indicator.determinate
            text: indicator.percent
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: Math.round(12 * AppFrame.textScale)
        }
    }
}
