// A dialog's button: plain (outlined) or filled with the accent, red when
// the action destroys something.
import QtQuick
import QtQuick.Controls.Basic
import App

Button {
    id: button
    // Named by its label, whatever its content shows.
    Accessible.name: text
    property bool filled: false
    property bool destructive: false
    leftPadding: 18
    rightPadding: 18
    topPadding: 9
    bottomPadding: 9
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        color: button.filled ? "white" : Theme.text
        font.pixelSize: 14 * AppFrame.textScale
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 84
        implicitHeight: 38
        radius: 10
        opacity: button.enabled ? 1 : 0.5
        color: button.filled ? (button.destructive ? "#F23F43" : Theme.accent)
                             : (button.hovered ? Theme.hover : "transparent")
        border.width: button.filled ? 0 : 1
        border.color: Theme.border
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: button.filled && (button.hovered || button.down)
            color: button.down ? "#33000000" : "#1Affffff"
        }
    }
}
