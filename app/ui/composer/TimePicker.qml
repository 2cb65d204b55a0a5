// The event's time on a dial: the hours first (00-11 on the outer ring,
// 12-23 on the inner one), then the minutes; "OK" keeps the date and sets
// the hour and minute. Closing it otherwise changes nothing.
import QtQuick
import QtQuick.Controls.Basic
import App

DialogFrame {
    id: picker
    objectName: "timePicker"
    property var draft
    property int hour: draft ? draft.hour : 0
    property int minute: draft ? draft.minute : 0
    // "hour" or "minute": what the dial sets.
    property string mode: "hour"
    readonly property real dialSize: 264
    title: "Pick a time"
    width: Math.min(dialSize + 40 + leftPadding + rightPadding, parent ? parent.width - 32 : 324)

    function two(n) { return n < 10 ? "0" + n : String(n) }
    // The dial's value under a point: the nearest hour (by angle and ring)
    // or minute (by angle).
    function pointAt(x, y) {
        const dx = x - dialSize / 2
        const dy = y - dialSize / 2
        let turn = Math.atan2(dx, -dy) / (2 * Math.PI)
        if (turn < 0)
            turn += 1
        if (mode === "hour") {
            const inner = Math.sqrt(dx * dx + dy * dy) < dialSize * 0.335
            const h = Math.round(turn * 12) % 12
            hour = inner ? h + 12 : h
        } else {
            minute = Math.round(turn * 60) % 60
        }
    }

    contentItem: Column {
        spacing: 14
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            Repeater {
                model: [
                    { part: "hour", text: picker.two(picker.hour) },
                    { part: "", text: ":" },
                    { part: "minute", text: picker.two(picker.minute) }
                ]
                Rectangle {
                    required property var modelData
                    objectName: modelData.part.length > 0 ? "timeShow_" + modelData.part : ""
                    // The hour and the minute choose what the dial sets.
                    activeFocusOnTab: modelData.part.length > 0
                    Accessible.role: modelData.part.length > 0 ? Accessible.Button : Accessible.StaticText
                    Accessible.name: modelData.part.length > 0 ? (modelData.part === "hour" ? "Hour " : "Minute ") + modelData.text : modelData.text
                    Accessible.onPressAction: if (modelData.part.length > 0) picker.mode = modelData.part
                    Keys.onReturnPressed: if (modelData.part.length > 0) picker.mode = modelData.part
                    Keys.onEnterPressed: if (modelData.part.length > 0) picker.mode = modelData.part
                    Keys.onSpacePressed: if (modelData.part.length > 0) picker.mode = modelData.part
                    FocusRing {}
                    width: modelData.part.length > 0 ? 72 : 14
                    height: 56
                    radius: 10
                    color: modelData.part === picker.mode ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
                                                          : (modelData.part.length > 0 ? Theme.input : "transparent")
                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData.text
                        textFormat: Text.PlainText
                        color: parent.modelData.part === picker.mode ? Theme.accent : Theme.text
                        font.pixelSize: 34 * AppFrame.textScale
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: parent.modelData.part.length > 0
                        onClicked: picker.mode = parent.modelData.part
                    }
                }
            }
        }
        Item {
            id: dial
            objectName: "timeDial"
            // From the keyboard and the accessibility tree the dial steps
            // its value up and down.
            function step(by) {
                if (picker.mode === "hour")
                    picker.hour = (picker.hour + by + 24) % 24
                else
                    picker.minute = (picker.minute + by + 60) % 60
            }
            activeFocusOnTab: true
            Accessible.role: Accessible.SpinBox
            Accessible.name: picker.mode === "hour" ? "Hour" : "Minute"
            Accessible.description: picker.two(picker.mode === "hour" ? picker.hour : picker.minute)
            Accessible.onIncreaseAction: step(1)
            Accessible.onDecreaseAction: step(-1)
            Keys.onUpPressed: step(1)
            Keys.onDownPressed: step(-1)
            FocusRing {}
            anchors.horizontalCenter: parent.horizontalCenter
            width: picker.dialSize
            height: picker.dialSize
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Theme.input
                border.color: Theme.border
            }
            // The hand from the centre to the chosen value.
            Rectangle {
                id: hand
                readonly property real turn: picker.mode === "hour" ? (picker.hour % 12) / 12 : picker.minute / 60
                readonly property real length: picker.mode === "hour" && picker.hour >= 12 ? picker.dialSize * 0.27
                                                                                           : picker.dialSize * 0.41
                x: picker.dialSize / 2 - 1
                y: picker.dialSize / 2 - length
                width: 2
                height: length
                color: Theme.accent
                transform: Rotation { origin.x: 1; origin.y: hand.length; angle: hand.turn * 360 }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: Theme.accent
            }
            Repeater {
                model: picker.mode === "hour" ? 24 : 12
                Rectangle {
                    id: mark
                    required property int index
                    readonly property int value: picker.mode === "hour" ? index : index * 5
                    readonly property bool innerRing: picker.mode === "hour" && index >= 12
                    readonly property real radiusAt: innerRing ? picker.dialSize * 0.27 : picker.dialSize * 0.41
                    readonly property real angle: 2 * Math.PI * ((picker.mode === "hour" ? index % 12 : index) / 12)
                    readonly property bool chosen: picker.mode === "hour" ? picker.hour === value : picker.minute === value
                    objectName: (picker.mode === "hour" ? "timeHour_" : "timeMinute_") + value
                    width: innerRing ? 28 : 34
                    height: width
                    radius: width / 2
                    x: picker.dialSize / 2 + radiusAt * Math.sin(angle) - width / 2
                    y: picker.dialSize / 2 - radiusAt * Math.cos(angle) - height / 2
                    color: chosen ? Theme.accent : "transparent"
                    Text {
                        anchors.centerIn: parent
                        text: picker.two(mark.value)
                        textFormat: Text.PlainText
                        color: mark.chosen ? "white" : (mark.innerRing ? Theme.muted : Theme.text)
                        font.pixelSize: (mark.innerRing ? 12 : 14) * AppFrame.textScale
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                onPressed: function(mouse) { picker.pointAt(mouse.x, mouse.y) }
                onPositionChanged: function(mouse) { picker.pointAt(mouse.x, mouse.y) }
                onReleased: {
                    if (picker.mode === "hour")
                        picker.mode = "minute"
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "timeCancel"
                text: "Cancel"
                onClicked: picker.close()
            }
            DialogButton {
                objectName: "timeOk"
                text: "OK"
                filled: true
                onClicked: {
                    if (picker.draft.pickTime(picker.hour, picker.minute))
                        picker.finish(true)
                }
            }
        }
    }
}
