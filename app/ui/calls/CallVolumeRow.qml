// A volume row: a volume-down icon, a slider from 0 to 200 % in 10 % steps
// and its value at the right.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import App

RowLayout {
    id: row
    property real value: 1
    property string valueText
    signal moved(real value)
    spacing: 10
    Icon {
        name: "volume-down"
        size: 20
        color: Theme.muted
    }
    Slider {
        id: slider
        objectName: "volumeSlider"
        Layout.fillWidth: true
        from: 0
        to: 2
        stepSize: 0.1
        snapMode: Slider.SnapAlways
        value: row.value
        Accessible.name: "Volume"
        onMoved: row.moved(value)
        PlainToolTip {
            shown: slider.pressed
            delay: 0
            text: row.valueText
        }
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Theme.border
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Theme.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 18
            height: 18
            radius: 9
            color: "white"
            border.color: Theme.accent
            border.width: 2
        }
    }
    Text {
        objectName: "volumeText"
        Layout.preferredWidth: 48
        horizontalAlignment: Text.AlignRight
        text: row.valueText
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 14 * AppFrame.textScale
    }
}
