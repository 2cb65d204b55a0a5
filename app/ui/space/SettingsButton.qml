// A button of the settings screens: outlined, filled with the accent (red
// when it destroys something) or flat (a text button), with an optional
// icon before its label.
import QtQuick
import QtQuick.Controls.Basic
import App

Button {
    id: button
    // Named by its label, whatever its content shows.
    Accessible.name: text
    property string iconName
    property bool filled: false
    property bool destructive: false
    property bool flatText: false
    readonly property color ink: filled ? "white" : (flatText ? (destructive ? "#F2545B" : Theme.accent) : Theme.text)
    leftPadding: flatText ? 10 : 16
    rightPadding: flatText ? 10 : 16
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    contentItem: Row {
        spacing: 6
        opacity: button.enabled ? 1 : 0.5
        Icon {
            visible: button.iconName.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: button.iconName
            size: 16
            color: button.ink
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            color: button.ink
            font.pixelSize: 14 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
    }
    background: Rectangle {
        implicitHeight: 36
        radius: 10
        opacity: button.enabled ? 1 : 0.5
        color: button.filled ? (button.destructive ? "#F2545B" : Theme.accent)
                             : (button.hovered ? Theme.hover : "transparent")
        border.width: button.filled || button.flatText ? 0 : 1
        border.color: Theme.border
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: button.filled && (button.hovered || button.down)
            color: button.down ? "#33000000" : "#1Affffff"
        }
    }
}
