// A message's poll (stands in until the poll card with voting is shown).
import QtQuick
import App

CardStandIn {
    property var state
    property var poll
    objectName: "pollCard"
    kind: "Poll"
    title: poll && poll.question ? poll.question : ""
}
