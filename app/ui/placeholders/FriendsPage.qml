// Stands in for the Friends screen until it is built.
import QtQuick

Placeholder {
    property var state
    objectName: "friendsPage"
    title: "Friends"
}
