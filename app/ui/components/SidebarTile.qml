// The row that channel and member entries share: a leading view, a title
// with an optional subtitle, a count and a trailing control.
import QtQuick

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
    implicitHeight: 36
    radius: 8
    color: selected ? Theme.selected : "transparent"
    Row {
        anchors.fill: parent
        anchors.leftMargin: 8
        spacing: 8
        Loader { sourceComponent: tile.leading; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tile.title
            textFormat: Text.PlainText
            color: tile.selected || tile.count > 0 ? Theme.text : Theme.muted
            font.weight: tile.titleWeight
        }
    }
    MouseArea { anchors.fill: parent; onClicked: tile.tapped() }
}
