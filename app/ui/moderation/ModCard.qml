// One entry of a moderation list: a leading item, a title and a muted
// subtitle, and trailing items at the right.
import QtQuick
import App

Rectangle {
    id: card
    property alias leading: leadingSlot.data
    property alias trailing: trailingSlot.data
    // Items after the title on its line (a name, a badge).
    property alias titleExtra: extraSlot.data
    property string title
    property string subtitle
    property alias titleItem: titleText
    property alias subtitleItem: subtitleText
    property bool compact: false
    width: parent ? parent.width : 0
    implicitHeight: Math.max(lines.implicitHeight, leadingSlot.height, trailingSlot.height) + (compact ? 12 : 20)
    radius: 12
    color: compact ? "transparent" : Theme.input
    Accessible.role: Accessible.ListItem
    Accessible.name: title + (subtitle.length > 0 ? ", " + subtitle : "")

    Item {
        id: leadingSlot
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    Column {
        id: lines
        anchors.left: leadingSlot.right
        anchors.leftMargin: leadingSlot.width > 0 ? 12 : 0
        anchors.right: trailingSlot.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            width: parent.width
            spacing: 6
            Text {
                id: titleText
                visible: text.length > 0
                width: parent.width - (extraSlot.width > 0 ? extraSlot.width + parent.spacing : 0)
                text: card.title
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: (card.compact ? 14 : 15) * AppFrame.textScale
                font.weight: card.compact ? Font.Normal : Font.DemiBold
                wrapMode: Text.Wrap
            }
            Row {
                id: extraSlot
                spacing: 6
            }
        }
        Text {
            id: subtitleText
            width: parent.width
            visible: text.length > 0
            text: card.subtitle
            textFormat: Text.PlainText
            color: card.compact ? Theme.faint : Theme.muted
            font.pixelSize: (card.compact ? 12 : 13) * AppFrame.textScale
            wrapMode: Text.Wrap
        }
    }
    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
