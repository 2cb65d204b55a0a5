// One button of a message's hover toolbar: a 32 px square with a rounded
// hover and press highlight, holding an emoji or an icon, with a tooltip.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: button
    property string tip
    property string icon
    // Shown instead of the icon (a quick reaction's emoji).
    property string content
    property var iconColor
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: tip.length > 0 ? tip : content
    Accessible.onPressAction: button.tapped()
    Keys.onReturnPressed: button.tapped()
    Keys.onEnterPressed: button.tapped()
    Keys.onSpacePressed: button.tapped()
    width: 32
    height: 32

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Theme.hover
        visible: area.containsMouse || area.pressed
        opacity: area.pressed ? 2 : 1
    }
    Icon {
        anchors.centerIn: parent
        visible: button.content.length === 0
        name: button.icon
        size: 18
        color: button.iconColor !== undefined && button.iconColor !== null ? button.iconColor : Theme.muted
    }
    Text {
        anchors.centerIn: parent
        visible: button.content.length > 0
        text: button.content
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 16 * AppFrame.textScale
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }
    PlainToolTip {
        shown: area.containsMouse
        text: button.tip
    }
    FocusRing {}
}
