// A round button of the given colour with a white icon and a tooltip.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: button
    property string iconName
    property color face: "#23A55A"
    property string tip
    property real diameter: 48
    property real iconSize: 22
    implicitWidth: diameter
    implicitHeight: diameter
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: tip
    PlainToolTip {
        shown: button.hovered
        text: button.tip
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: button.iconSize
            color: "white"
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.down ? Qt.darker(button.face, 1.2)
                           : button.hovered ? Qt.lighter(button.face, 1.1) : button.face
    }
    FocusRing {}
}
