// The buttons of the root's pages: filled (accent, or `tint`), outlined or
// text-only, with an optional icon that a progress indicator replaces
// while `busy`.
import QtQuick
import App
import QtQuick.Controls.Basic

Button {
    id: control
    // Named by its label, whatever its content shows.
    Accessible.name: text
    property string kind: "filled"
    property color tint: Theme.accent
    property color textColor: kind === "filled" ? "white" : (kind === "text" ? Theme.muted : Theme.text)
    property string iconName: ""
    property bool busy: false

    implicitHeight: 44
    leftPadding: 20
    rightPadding: 20
    font.pixelSize: 15 * AppFrame.textScale
    font.weight: Font.DemiBold
    hoverEnabled: true

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10
            BusyIndicator {
                objectName: control.objectName + "_busy"
                visible: control.busy
                running: visible
                width: 18
                height: 18
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                visible: control.iconName !== "" && !control.busy
                name: control.iconName
                size: 18
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.textColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 12
        opacity: control.enabled ? 1 : 0.45
        border.width: control.kind === "outlined" ? 1 : 0
        border.color: Theme.border
        color: {
            if (control.kind === "filled")
                return control.down ? Qt.darker(control.tint, 1.15)
                                    : control.hovered ? Qt.lighter(control.tint, 1.08) : control.tint
            return control.hovered || control.down ? Theme.hover : "transparent"
        }
    }
}
