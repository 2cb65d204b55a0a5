// Stands in for the Friends screen until it is built.
import QtQuick
import App

Placeholder {
    property var state
    objectName: "friendsPage"
    title: "Friends"
}
