// One role: a dot in its colour (muted for a role without one) and its
// name on a chip with round ends; filled while selected, outlined else.
import QtQuick
import App

Rectangle {
    id: chip
    property string name
    property int roleColor: 0
    property bool selected: true
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: selected ? Theme.input : "transparent"
    border.width: selected ? 0 : 1
    border.color: Theme.border
    Accessible.role: Accessible.StaticText
    Accessible.name: chip.name
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: chip.roleColor === 0 ? Theme.muted
                                        : Qt.rgba(((chip.roleColor >> 16) & 255) / 255,
                                                  ((chip.roleColor >> 8) & 255) / 255,
                                                  (chip.roleColor & 255) / 255, 1)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.name
            textFormat: Text.PlainText
            color: chip.selected ? Theme.text : Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
        }
    }
}
