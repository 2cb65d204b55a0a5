// The "SPACES" heading with a trailing button.
import QtQuick

Item {
    default property alias trailing: trailingSlot.data
    implicitHeight: 40
    Text {
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: "SPACES"
        color: Theme.faint
        font.pixelSize: 12
        font.weight: Font.Bold
    }
    Item { id: trailingSlot; anchors.right: parent.right; height: parent.height; width: childrenRect.width }
}
