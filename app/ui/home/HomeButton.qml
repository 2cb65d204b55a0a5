// A text button of the shell: "tonal" (tinted accent), "outlined",
// "filled" or "text", optionally in a colour of its own.
import QtQuick
import QtQuick.Controls.Basic
import App

Button {
    id: control
    // Named by its label, whatever its content shows.
    Accessible.name: text
    property string look: "tonal"
    property color tint: Theme.accent
    font.pixelSize: 14 * AppFrame.textScale
    font.weight: Font.DemiBold
    leftPadding: 18
    rightPadding: 18
    topPadding: 9
    bottomPadding: 9
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.look === "filled" ? "white" : (control.look === "outlined" ? Theme.text : control.tint)
    }
    background: Rectangle {
        implicitHeight: 36
        radius: height / 2
        color: control.look === "filled" ? (control.down ? Qt.darker(control.tint, 1.15) : control.tint)
             : control.look === "tonal" ? Qt.rgba(control.tint.r, control.tint.g, control.tint.b, control.hovered ? 0.28 : 0.18)
             : (control.hovered ? Theme.hover : "transparent")
        border.width: control.look === "outlined" ? 1 : 0
        border.color: Theme.border
    }
}
