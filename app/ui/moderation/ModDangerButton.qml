// A text button in red, for an action that removes something.
import QtQuick
import QtQuick.Controls.Basic
import App

Button {
    id: button
    property string iconName
    Accessible.name: text
    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        color: "#F2545B"
        opacity: button.enabled ? 1 : 0.5
        font.pixelSize: 14 * AppFrame.textScale
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 36
        radius: 10
        color: button.hovered ? Theme.hover : "transparent"
    }
}
