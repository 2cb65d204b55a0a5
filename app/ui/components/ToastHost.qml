// The notice strip at the foot of the window: one notice at a time, each
// for 4 seconds, the others queued in the order they were asked for.
import QtQuick
import App

Item {
    id: host
    objectName: "toastHost"
    anchors.fill: parent
    z: 1000
    property var queue: []
    property string current: ""
    // How long each notice shows.
    property int duration: 4000

    function show(text) {
        queue.push(text)
        if (current === "")
            next()
    }
    function next() {
        current = queue.length > 0 ? queue.shift() : ""
        if (current !== "")
            timer.restart()
    }
    Timer { id: timer; interval: host.duration; onTriggered: host.next() }

    Rectangle {
        objectName: "toast"
        visible: host.current !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(label.implicitWidth + 36, parent.width - 32)
        height: label.implicitHeight + 22
        radius: 10
        color: Theme.raised
        border.color: Theme.border
        Text {
            id: label
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 36)
            text: host.current
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 14 * AppFrame.textScale
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
