// One accent choice: a 40-pixel circle of the colour with a ring in the
// text colour while chosen (a white check mark inside). Without a colour it
// stands for the theme's own: the raised colour with a sparkle.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: swatch
    // The colour, or undefined for the theme's own.
    property var swatchColor
    property bool selected: false
    readonly property bool own: swatchColor === undefined || swatchColor === null
    text: own ? "Theme's own colour" : String(swatchColor)
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    implicitWidth: 46
    implicitHeight: 46
    hoverEnabled: true

    background: Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: swatch.selected ? Theme.text : "transparent"
        Rectangle {
            anchors.centerIn: parent
            width: 40
            height: width
            radius: width / 2
            color: swatch.own ? Theme.raised : swatch.swatchColor
            Icon {
                anchors.centerIn: parent
                visible: swatch.own && !swatch.selected
                name: "sparkle"
                size: 18
                color: Theme.muted
            }
            Icon {
                anchors.centerIn: parent
                visible: swatch.selected
                name: "check"
                size: 18
                color: swatch.own ? Theme.text : "white"
            }
        }
    }
    PlainToolTip {
        shown: swatch.own && swatch.hovered
        text: "Theme's own colour"
    }
}
