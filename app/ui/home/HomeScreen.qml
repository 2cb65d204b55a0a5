// The signed-in shell.
import QtQuick

Rectangle {
    property var state
    objectName: "homeScreen"
    color: Theme.chat
}
