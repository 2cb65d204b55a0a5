// The notice strip at the foot of the window: one notice at a time, each
// for 4 seconds, the others queued in the order asked for.
import QtQuick

Item {
    id: host
    objectName: "toastHost"
    anchors.fill: parent
    property var queue: []
    property string current: ""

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
    Timer { id: timer; interval: 4000; onTriggered: host.next() }

    Rectangle {
        objectName: "toast"
        visible: host.current !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(label.implicitWidth + 32, parent.width - 32)
        height: label.implicitHeight + 20
        radius: 8
        color: Theme.raised
        Text {
            id: label
            objectName: "toastText"
            anchors.centerIn: parent
            width: parent.width - 32
            text: host.current
            textFormat: Text.PlainText
            color: Theme.text
            elide: Text.ElideRight
        }
    }
}
