// The conversation list when a search finds nothing
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/social_list_nothing.qml).
import QtQuick
import App

Rectangle {
    color: Theme.chat
    ConversationList {
        width: 320
        height: parent.height
        state: demoState
        searchText: "Zeppelin"
    }
}
