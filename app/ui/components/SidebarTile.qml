// The row that channel and member entries share: a leading view, a title
// (or a title view) with an optional subtitle, a count and a trailing
// control; tinted when selected and under the pointer.
import QtQuick
import QtQuick.Layouts
import App

Rectangle {
    id: tile
    property bool selected: false
    property Component leading
    property string title
    property int titleWeight: Font.Medium
    property Component titleView
    property string subtitle
    property int count: 0
    property Component trailing
    signal tapped()
    // A row of a list: named by its title, described by its subtitle.
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: titleView !== null ? Ui.shownText(titleLoader.item) : title
    Accessible.description: subtitle
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: tile.tapped()
    Keys.onReturnPressed: tile.tapped()
    Keys.onEnterPressed: tile.tapped()
    Keys.onSpacePressed: tile.tapped()
    implicitHeight: subtitle.length > 0 ? 44 : 36
    implicitWidth: 200
    radius: 8
    color: selected ? Theme.selected : (mouse.containsMouse ? Theme.hover : "transparent")

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.tapped()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8
        Loader {
            sourceComponent: tile.leading
            active: tile.leading !== null
            visible: active
            Layout.alignment: Qt.AlignVCenter
        }
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1
            Loader {
                id: titleLoader
                width: parent.width
                active: tile.titleView !== null
                sourceComponent: tile.titleView
                visible: active
            }
            Text {
                objectName: "tileTitle"
                visible: tile.titleView === null
                width: parent.width
                text: tile.title
                textFormat: Text.PlainText
                color: tile.selected || tile.count > 0 ? Theme.text : Theme.muted
                font.pixelSize: 15 * AppFrame.textScale
                font.weight: tile.titleWeight
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                visible: tile.subtitle.length > 0
                width: parent.width
                text: tile.subtitle
                textFormat: Text.PlainText
                color: Theme.faint
                font.pixelSize: 12 * AppFrame.textScale
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        CountBadge {
            visible: tile.count >= 1
            count: tile.count
            borderColor: Theme.sidebar
            Layout.alignment: Qt.AlignVCenter
        }
        Loader {
            sourceComponent: tile.trailing
            active: tile.trailing !== null
            visible: active
            Layout.alignment: Qt.AlignVCenter
        }
    }
    FocusRing {}
}
