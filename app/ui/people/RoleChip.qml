// One role: a dot in its colour (muted for none) and its name, filled while
// selected, outlined otherwise; it reacts to taps only when `tappable`.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: chip
    property string name
    property int roleColor: 0
    property bool selected: false
    property bool tappable: false
    text: name
    Accessible.name: name
    Accessible.checkable: tappable
    Accessible.checked: selected
    enabled: tappable
    hoverEnabled: tappable
    leftPadding: 9
    rightPadding: 11
    topPadding: 5
    bottomPadding: 5
    contentItem: Row {
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: chip.roleColor === 0 ? Theme.muted : Qt.rgba(((chip.roleColor >> 16) & 255) / 255,
                                                               ((chip.roleColor >> 8) & 255) / 255,
                                                               (chip.roleColor & 255) / 255, 1)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.name
            textFormat: Text.PlainText
            color: chip.selected ? Theme.text : Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
    }
    background: Rectangle {
        radius: height / 2
        color: chip.selected ? Theme.input : chip.hovered ? Theme.hover : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: Theme.border
    }
}
