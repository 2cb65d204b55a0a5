// A bottom sheet of the people screens: it rises from the foot of the
// window with a drag handle, its top corners rounded, at most `maxHeight`.
import QtQuick
import QtQuick.Controls.Basic
import App

Popup {
    id: sheet
    property real maxHeight: parent ? parent.height * 0.9 : 600
    property real sheetHeight: Math.min(maxHeight, implicitContentHeight + topPadding + bottomPadding)
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 560) : 560
    height: sheetHeight
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0
    topPadding: 26
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 20
    background: Rectangle {
        color: Theme.raised
        radius: 18
        border.width: 1
        border.color: Theme.border
        // Square corners at the window's edge.
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            height: 18
            color: Theme.raised
        }
        Rectangle {
            objectName: "sheetHandle"
            width: 40
            height: 4
            radius: 2
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            color: Theme.faint
        }
    }
}
