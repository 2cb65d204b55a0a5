// A switch with its label and an optional line beneath it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import App

Item {
    id: root
    property string text
    property string detail
    property alias checked: toggle.checked
    property alias switchObjectName: toggle.objectName
    implicitHeight: Math.max(labels.implicitHeight, toggle.implicitHeight) + 8
    implicitWidth: 300

    RowLayout {
        anchors.fill: parent
        spacing: 12
        Column {
            id: labels
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                width: parent.width
                text: root.text
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 14 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
            Text {
                visible: root.detail.length > 0
                width: parent.width
                text: root.detail
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 12 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
        }
        Switch {
            id: toggle
            Accessible.name: root.text
            Accessible.description: root.detail
            Layout.alignment: Qt.AlignVCenter
            padding: 0
            indicator: Rectangle {
                implicitWidth: 40
                implicitHeight: 22
                radius: height / 2
                color: toggle.checked ? Theme.accent : Theme.input
                border.width: toggle.checked ? 0 : 1
                border.color: Theme.border
                Rectangle {
                    width: 16
                    height: 16
                    radius: 8
                    anchors.verticalCenter: parent.verticalCenter
                    x: toggle.checked ? parent.width - width - 3 : 3
                    color: toggle.checked ? "white" : Theme.muted
                    Behavior on x { NumberAnimation { duration: 120 } }
                }
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        z: -1
        // The switch is the control the tree presents; this area is the
        // pointer's.
        Accessible.ignored: true
        onClicked: toggle.toggle()
    }
}
