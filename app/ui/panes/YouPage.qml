import QtQuick

Rectangle {
    property var state
    objectName: "youPage"
    color: Theme.sidebar
}
