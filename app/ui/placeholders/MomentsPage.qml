// Stands in for the Moments screen until it is built.
import QtQuick
import App

Placeholder {
    property var state
    objectName: "momentsPage"
    title: "Moments"
}
