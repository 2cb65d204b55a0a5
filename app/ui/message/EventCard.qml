// A message's event (stands in until the event card with its answers is
// shown).
import QtQuick
import App

CardStandIn {
    property var state
    property var event
    property var serverId
    objectName: "eventCard"
    kind: "Event"
    title: event && event.title ? event.title : ""
}
