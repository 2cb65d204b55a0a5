// The conversation list during a search
// (tools/screenshot.sh --demo --wait 1500 tools/screenshot/social_list_search.qml).
import QtQuick
import App

Rectangle {
    color: Theme.chat
    ConversationList {
        width: 320
        height: parent.height
        state: demoState
        searchText: "a"
    }
}
