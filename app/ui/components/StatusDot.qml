// A presence dot: "online" (a green disc), "idle" (an amber crescent),
// "doNotDisturb" (a red disc with a bar) or "offline" (a grey ring), on a
// disc of the ring colour, with a tooltip naming the status.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: dot
    property string status: "offline"
    property real size: 12
    property var ringColor
    readonly property color ring: ringColor !== undefined && ringColor !== null ? ringColor : Theme.sidebar
    readonly property string label: UiText.statusLabel(status)
    width: size
    height: size
    radius: size / 2
    color: ring

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: dot.size * 0.18
        // online and do not disturb: a filled disc.
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: dot.status === "online" || dot.status === "doNotDisturb"
            color: dot.status === "online" ? "#23A55A" : "#F23F43"
        }
        Rectangle {
            visible: dot.status === "doNotDisturb"
            anchors.centerIn: parent
            width: dot.size * 0.36
            height: dot.size * 0.12
            radius: height / 2
            color: dot.ring
        }
        // idle: the moon's disc, bitten at the upper left by the ring colour.
        Rectangle {
            visible: dot.status === "idle"
            anchors.fill: parent
            radius: width / 2
            color: "#F0B232"
            Rectangle {
                readonly property real r: parent.width / 2
                width: 2 * 0.62 * r
                height: width
                radius: width / 2
                x: 0.55 * r - width / 2
                y: 0.55 * r - width / 2
                color: dot.ring
            }
        }
        // offline: a ring with nothing inside.
        Rectangle {
            visible: dot.status !== "online" && dot.status !== "idle" && dot.status !== "doNotDisturb"
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: dot.size * 0.16
            border.color: "#80848E"
        }
    }
    HoverHandler { id: hover }
    PlainToolTip {
        shown: hover.hovered
        text: dot.label
    }
}
