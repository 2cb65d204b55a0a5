// A space's channel list: its channels in the server's order under their
// dividers. A user who may manage the channels reorders them by pressing
// and holding a row and dragging it to its new place.
import QtQuick
import App

Column {
    id: list
    property var state
    property var server
    readonly property alias model: rows
    // The row being dragged and where it would land (an index of the list
    // without it); -1 while nothing is dragged.
    property int dragFrom: -1
    property int dropAt: -1
    property real dragY: 0
    objectName: "spaceChannels_" + (server ? server.id : "")
    spacing: 1

    SpaceChannelModel {
        id: rows
        state: list.state
        serverId: list.server ? list.server.id : null
    }

    function activate(channelId) {
        if (list.state.serverId === list.server.id)
            list.state.selectChannelFrom(channelId)
        else
            list.state.selectServerFrom(list.server.id, channelId)
    }
    function _dropIndex(y) {
        let at = 0
        for (let i = 0; i < repeater.count; ++i) {
            const slot = repeater.itemAt(i)
            if (i !== dragFrom && slot && slot.y + slot.height / 2 < y)
                ++at
        }
        return at
    }
    function startDrag(index, y) {
        dragFrom = index
        dragY = y
        dropAt = index
    }
    function moveDrag(y) {
        if (dragFrom < 0)
            return
        dragY = y
        dropAt = _dropIndex(y)
    }
    function endDrag() {
        if (dragFrom < 0)
            return
        const ids = rows.reorderedIds(dragFrom, dropAt)
        dragFrom = -1
        dropAt = -1
        if (ids.length === 0)
            return
        const ctx = list
        list.state.reorderChannelsFrom(ids).failed.connect(function(error) {
            if (Ui.mounted(ctx))
                Ui.toast(ctx, error)
        })
    }
    function cancelDrag() {
        dragFrom = -1
        dropAt = -1
    }
    // Where the dragged row would go, as a y of this list.
    function _dropLineY() {
        let seen = 0
        for (let i = 0; i < repeater.count; ++i) {
            if (i === dragFrom)
                continue
            const slot = repeater.itemAt(i)
            if (seen === dropAt)
                return slot ? slot.y : 0
            ++seen
        }
        return implicitHeight
    }

    Repeater {
        id: repeater
        model: rows
        delegate: Item {
            id: slot
            required property int index
            required property var channelId
            required property string name
            required property string kind
            required property string heading
            required property string icon
            required property bool live
            required property bool bold
            required property int unread
            required property bool selected
            required property string trailing
            required property bool voice
            required property var record
            objectName: "channelSlot_" + channelId
            width: list.width
            height: loader.item ? loader.item.implicitHeight : 0
            opacity: list.dragFrom === index ? 0.35 : 1

            Loader {
                id: loader
                width: parent.width
                sourceComponent: slot.kind === "divider" ? dividerRow : channelRow
            }
            Component {
                id: channelRow
                ChannelRow {
                    state: list.state
                    channelId: slot.channelId
                    name: slot.name
                    icon: slot.icon
                    live: slot.live
                    bold: slot.bold
                    unread: slot.unread
                    selected: slot.selected
                    trailing: slot.trailing
                    voice: slot.voice
                    record: slot.record
                    onActivated: list.activate(slot.channelId)
                }
            }
            Component {
                id: dividerRow
                DividerRow {
                    state: list.state
                    channelId: slot.channelId
                    heading: slot.heading
                    record: slot.record
                    mayManage: rows.mayManage
                }
            }
            // Taps and the press-and-hold that starts a drag; the controls
            // at the row's end take their own presses.
            MouseArea {
                objectName: (slot.kind === "divider" ? "dividerRow_" : "channelRow_") + slot.channelId
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.rightMargin: slot.kind === "divider" ? (rows.mayManage ? 64 : 0)
                                                             : (slot.trailing !== "" ? 40 : 0)
                height: slot.kind === "divider" ? parent.height : 36
                cursorShape: Qt.PointingHandCursor
                // The tree presents the row beneath; this area is the
                // pointer's (taps and the drag).
                Accessible.ignored: true
                preventStealing: list.dragFrom === slot.index
                onClicked: {
                    if (slot.kind !== "divider")
                        list.activate(slot.channelId)
                }
                onPressAndHold: function(mouse) {
                    if (!rows.mayManage) {
                        mouse.accepted = false
                        return
                    }
                    list.startDrag(slot.index, mapToItem(list, mouse.x, mouse.y).y)
                }
                onPositionChanged: function(mouse) {
                    if (list.dragFrom === slot.index)
                        list.moveDrag(mapToItem(list, mouse.x, mouse.y).y)
                }
                onReleased: list.endDrag()
                onCanceled: list.cancelDrag()
            }
        }
    }
    Text {
        objectName: "notAddedNotice"
        visible: rows.notAdded
        width: list.width
        leftPadding: 10
        topPadding: 6
        bottomPadding: 6
        text: "You haven't been added to any channels here yet."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.muted
        font.pixelSize: 13 * AppFrame.textScale
    }

    // The dragged row, floating under the pointer, and where it would land.
    Item {
        width: 0
        height: 0
        Rectangle {
            visible: list.dragFrom >= 0
            y: list._dropLineY() - 1
            width: list.width
            height: 2
            radius: 1
            color: Theme.accent
        }
        Rectangle {
            id: floating
            objectName: "draggedRow"
            visible: list.dragFrom >= 0
            readonly property var dragged: list.dragFrom >= 0 ? repeater.itemAt(list.dragFrom) : null
            y: list.dragY - height / 2
            width: list.width
            height: 36
            radius: 10
            color: Theme.raised
            border.color: Theme.border
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.bottomMargin: -6
                anchors.leftMargin: 2
                anchors.rightMargin: -2
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.25)
            }
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: floating.dragged && floating.dragged.kind !== "divider" ? floating.dragged.icon : "chevron-down"
                    size: 20
                    color: Theme.faint
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: floating.dragged ? (floating.dragged.kind === "divider" ? floating.dragged.heading : floating.dragged.name) : ""
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
