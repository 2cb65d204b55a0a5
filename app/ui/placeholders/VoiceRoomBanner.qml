// The strip above a voice channel's chat.
import QtQuick
import App

Item {
    property var state
    property var channel
    property bool group: false
    implicitHeight: 0
}
