// A user's display name in the colour of their role.
import QtQuick

Text {
    property var state
    property var userId
    property var serverId
    property bool tappable: false
    signal tapped()
    text: "user " + userId
    textFormat: Text.PlainText
    color: Theme.text
    elide: Text.ElideRight
}
