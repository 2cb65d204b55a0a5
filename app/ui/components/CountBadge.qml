// The red count pill; 100 and more read "99+". The border takes the colour
// of the surface behind it, so the pill looks cut out of it.
import QtQuick
import App

Rectangle {
    id: badge
    property int count: 0
    property color borderColor: Theme.sidebar
    readonly property string text: UiText.countText(count)
    implicitWidth: Math.max(20, label.implicitWidth + 12 + 2 * border.width)
    implicitHeight: label.implicitHeight + 2 + 2 * border.width
    radius: 10
    color: "#F2545B"
    border.width: 3
    border.color: borderColor
    Text {
        id: label
        objectName: "countBadgeText"
        anchors.centerIn: parent
        text: badge.text
        color: "white"
        font.pixelSize: 11 * AppFrame.textScale
        font.weight: Font.Bold
    }
}
