// A green ring that pulses around its child every 1.4 seconds, fading out
// as it widens.
import QtQuick
import App

Item {
    id: pulse
    default property alias content: holder.data
    property real t: 0
    property bool running: true
    implicitWidth: holder.childrenRect.width + 2 * (3 + 6)
    implicitHeight: holder.childrenRect.height + 2 * (3 + 6)

    NumberAnimation on t {
        from: 0
        to: 1
        duration: 1400
        loops: Animation.Infinite
        running: pulse.running && pulse.visible
    }

    Rectangle {
        readonly property real ringWidth: 2 + 4 * pulse.t
        anchors.centerIn: parent
        width: holder.childrenRect.width + 2 * (3 + ringWidth)
        height: width
        radius: width / 2
        color: "transparent"
        border.width: ringWidth
        border.color: "#23A55A"
        opacity: 1 - pulse.t
    }
    Item {
        id: holder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}
