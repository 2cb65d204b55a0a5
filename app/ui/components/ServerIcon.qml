// A server's icon: the picture of its icon reference, or its initials on a
// tile. Square form: a rounded square as large as its parent makes it. Rail
// form: a 4 px selection bar, then a 48 × 48 icon that rounds less when
// selected, with the tooltip on hover.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: root
    property var state
    property var server
    property bool selected: false
    property string tooltip
    property bool square: false
    signal tapped()
    activeFocusOnTab: !square
    Accessible.role: Accessible.Button
    Accessible.name: tooltip.length > 0 ? tooltip : (server ? server.name : "")
    Accessible.onPressAction: root.tapped()
    Keys.onReturnPressed: root.tapped()
    Keys.onEnterPressed: root.tapped()
    Keys.onSpacePressed: root.tapped()
    readonly property string initials: UiText.initials(server ? server.name : "")
    implicitWidth: square ? 36 : 62
    implicitHeight: square ? 36 : 56

    Component {
        id: tile
        Rectangle {
            color: root.selected ? Theme.accent : Theme.raised
            radius: picture.radius
            Text {
                objectName: "serverInitials"
                anchors.centerIn: parent
                text: root.initials
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: Font.Bold
            }
        }
    }

    // The selection bar, in the rail form only: its two right corners round.
    Item {
        visible: !root.square
        width: 4
        anchors.verticalCenter: parent.verticalCenter
        height: root.selected ? 36 : 0
        clip: true
        Behavior on height { NumberAnimation { duration: 160 } }
        Rectangle {
            x: -4
            width: 8
            height: parent.height
            radius: 4
            color: Theme.text
        }
    }

    MediaImage {
        id: picture
        objectName: "serverIconPicture"
        x: root.square ? 0 : 14
        y: root.square ? 0 : 4
        width: root.square ? root.width : 48
        height: root.square ? root.height : 48
        state: root.state
        reference: root.server && root.server.icon ? root.server.icon : ""
        radius: root.square ? 10 : (root.selected ? 14 : 24)
        placeholder: tile
        Behavior on radius { enabled: !root.square; NumberAnimation { duration: 160 } }

        HoverHandler { id: hover; enabled: !root.square; cursorShape: Qt.PointingHandCursor }
        PlainToolTip {
            shown: hover.hovered
            text: root.tooltip
            delay: 0
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.tapped()
        }
    }
    FocusRing {}
}
