// The centre pane: a header over the selected conversation.
import QtQuick

Rectangle {
    property var state
    property bool phone: false
    property var onMembers
    property bool showsMembers: false
    objectName: "chatPane"
    color: Theme.chat
}
