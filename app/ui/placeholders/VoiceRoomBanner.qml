// The strip above a voice channel's chat.
import QtQuick

Item {
    property var state
    property var channel
    property bool group: false
    implicitHeight: 0
}
