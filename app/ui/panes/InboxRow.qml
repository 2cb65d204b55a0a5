// One row of a home inbox section: a leading view, a title (or a title
// view), a muted second line and an optional count.
import QtQuick
import App

Rectangle {
    id: row
    property Component leading
    property string title
    property Component titleView
    property string subtitle
    property int subtitleLines: 1
    property int count: 0
    signal tapped()
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: titleView !== null ? Ui.shownText(titleLoader.item) : title
    Accessible.description: subtitle
    Accessible.onPressAction: row.tapped()
    Keys.onReturnPressed: row.tapped()
    Keys.onEnterPressed: row.tapped()
    Keys.onSpacePressed: row.tapped()
    implicitHeight: Math.max(56, lines.implicitHeight + 20)
    color: tap.containsMouse ? Theme.hover : "transparent"
    radius: 14

    Loader {
        id: lead
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: row.leading
    }
    Column {
        id: lines
        anchors.left: lead.right
        anchors.leftMargin: 12
        anchors.right: badge.visible ? badge.left : parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Loader {
            id: titleLoader
            width: parent.width
            active: row.titleView !== null
            visible: active
            sourceComponent: row.titleView
        }
        Text {
            width: parent.width
            visible: row.titleView === null
            text: row.title
            textFormat: Text.PlainText
            color: Theme.text
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: row.subtitle
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: row.subtitleLines
        }
    }
    CountBadge {
        id: badge
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: row.count > 0
        count: row.count
        borderColor: Theme.raised
    }
    MouseArea {
        id: tap
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
    FocusRing {}
}
