// Stands in for the Moments screen until it is built.
import QtQuick

Placeholder {
    property var state
    objectName: "momentsPage"
    title: "Moments"
}
