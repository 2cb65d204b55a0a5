import QtQuick

Rectangle {
    property var state
    objectName: "homeInbox"
    color: Theme.sidebar
}
