// The "SPACES" heading over the list of spaces, with a trailing button.
import QtQuick
import QtQuick.Layouts
import App

Item {
    default property alias trailing: trailingSlot.data
    implicitHeight: row.implicitHeight + 18 + 6
    implicitWidth: row.implicitWidth + 14 + 8
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.topMargin: 18
        anchors.rightMargin: 8
        anchors.bottomMargin: 6
        spacing: 4
        Text {
            Layout.fillWidth: true
            text: "SPACES"
            color: Theme.faint
            font.pixelSize: 12 * AppFrame.textScale
            font.weight: Font.Bold
            font.letterSpacing: 0.4
            elide: Text.ElideRight
        }
        // Sized by what it holds, which the row centres: anything in it that
        // anchors to the slot would size the slot by itself.
        Item {
            id: trailingSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
