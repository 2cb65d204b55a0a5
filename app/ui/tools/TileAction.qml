// A small outlined text button at the end of a result row.
import QtQuick
import QtQuick.Controls.Basic
import App

Button {
    id: action
    // Named by its label, whatever its content shows.
    Accessible.name: text
    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    hoverEnabled: true
    contentItem: Text {
        text: action.text
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: Math.round(12 * AppFrame.textScale)
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        opacity: action.enabled ? 1 : 0.5
        color: action.hovered ? Theme.hover : "transparent"
        border.width: 1
        border.color: Theme.border
    }
}
