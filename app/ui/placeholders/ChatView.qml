// Stands in for the Messages screen until it is built.
import QtQuick
import App

Placeholder {
    property var state
    objectName: "chatView"
    title: "Messages"
}
