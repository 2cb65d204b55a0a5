import QtQuick

Rectangle {
    property var state
    objectName: "memberList"
    color: Theme.sidebar
}
