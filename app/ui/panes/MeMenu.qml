import QtQuick

Rectangle {
    property var state
    objectName: "meMenu"
    color: Theme.sidebar
}
