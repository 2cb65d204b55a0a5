// Stands in for the Messages screen until it is built.
import QtQuick

Placeholder {
    property var state
    objectName: "conversationList"
    title: "Messages"
}
