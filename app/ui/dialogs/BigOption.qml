// A large tappable option: an icon in the accent colour, a title in bold
// with a line beneath, and a chevron at the end.
import QtQuick
import QtQuick.Layouts
import App

Rectangle {
    id: option
    property string icon
    property string title
    property string subtitle
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: option.tapped()
    Keys.onReturnPressed: option.tapped()
    Keys.onEnterPressed: option.tapped()
    Keys.onSpacePressed: option.tapped()
    FocusRing {}
    implicitHeight: row.implicitHeight + 28
    implicitWidth: 380
    radius: 12
    color: mouse.containsMouse ? Qt.tint(Theme.input, Theme.hover) : Theme.input

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 14
        Icon {
            name: option.icon
            size: 30
            color: Theme.accent
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                width: parent.width
                text: option.title
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: option.subtitle
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 13 * AppFrame.textScale
                wrapMode: Text.Wrap
            }
        }
        Icon {
            name: "chevron-right"
            size: 18
            color: Theme.faint
            Layout.alignment: Qt.AlignVCenter
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: option.tapped()
    }
    FocusRing {}
}
