// A round control of the call screen with its label below; the microphone's
// carries a ring that widens with the level of the voice.
import QtQuick
import QtQuick.Controls.Basic
import App

AbstractButton {
    id: button
    property string iconName
    property string label
    property bool on: false
    property bool danger: false
    property bool hasLevel: false
    property real level: 0
    implicitWidth: 72
    implicitHeight: 58 + 6 + labelText.implicitHeight
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label

    contentItem: Item {
        Rectangle {
            id: face
            anchors.horizontalCenter: parent.horizontalCenter
            y: 0
            width: 58
            height: 58
            radius: 29
            color: button.danger ? "#F2545B" : button.on ? "white" : Qt.rgba(1, 1, 1, 0.12)
            opacity: button.down ? 0.8 : 1
            Icon {
                anchors.centerIn: parent
                name: button.iconName
                size: 24
                color: button.danger ? "white" : button.on ? "#0F1115" : "white"
            }
        }
        // The speaking ring, 3 pixels from the face.
        Rectangle {
            objectName: "levelRing"
            readonly property real clamped: Math.max(0, Math.min(1, button.level))
            property real ringWidth: 2 + 6 * clamped
            visible: button.hasLevel && button.level > 0.02
            anchors.centerIn: face
            width: 58 + 2 * (3 + ringWidth)
            height: width
            radius: width / 2
            color: "transparent"
            border.color: "#23A55A"
            border.width: ringWidth
            Behavior on ringWidth { NumberAnimation { duration: 120 } }
        }
        Text {
            id: labelText
            anchors.horizontalCenter: parent.horizontalCenter
            y: 58 + 6
            text: button.label
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 12 * AppFrame.textScale
        }
    }
    background: Item {}
    FocusRing {}
}
