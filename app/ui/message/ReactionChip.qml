// One reaction under a message: the emoji (or the server's custom emoji
// picture) and the count; the user's own reaction stands on the accent
// colour. A tap toggles the user's reaction.
import QtQuick
import App

Rectangle {
    id: chip
    property var state
    property string emoji
    property int count
    property bool mine
    // The custom emoji's name when the whole text names one, else empty,
    // and its picture when the server knows it.
    property string custom
    property string media
    property var serverId
    signal tapped()
    // Named by its emoji and count; checked while it holds the user's own
    // reaction.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: (custom.length > 0 ? ":" + custom + ":" : emoji) + " " + count
    Accessible.checkable: true
    Accessible.checked: mine
    Accessible.onPressAction: chip.tapped()
    Keys.onReturnPressed: chip.tapped()
    Keys.onEnterPressed: chip.tapped()
    Keys.onSpacePressed: chip.tapped()
    implicitWidth: line.implicitWidth + 14
    implicitHeight: 26
    radius: 13
    color: mine ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22) : Theme.raised
    border.width: mine ? 1 : 0
    border.color: Theme.accent

    Row {
        id: line
        anchors.centerIn: parent
        spacing: chip.custom.length > 0 ? 4 : 0
        CustomEmoji {
            visible: chip.custom.length > 0
            anchors.verticalCenter: parent.verticalCenter
            state: chip.state
            text: chip.emoji
            record: chip.media.length > 0 ? {name: chip.custom, media: chip.media} : null
            serverId: chip.serverId
            size: 18
        }
        Text {
            objectName: "reactionLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.custom.length > 0 ? String(chip.count) : chip.emoji + " " + chip.count
            textFormat: Text.PlainText
            color: chip.mine ? Theme.text : Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
    FocusRing {}
}
