import QtQuick

Item {
    property var state
    property var server
    objectName: "spaceMenuButton"
    implicitWidth: 28
    implicitHeight: 28
}
