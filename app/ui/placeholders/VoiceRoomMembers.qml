// Who is in a channel's voice room, under its row.
import QtQuick
import App

Column {
    property var state
    property var channelId
}
