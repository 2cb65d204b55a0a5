// A message's link preview (stands in until the link card is shown): the
// page's title, else its address.
import QtQuick
import App

CardStandIn {
    property var card
    objectName: "linkCardView"
    kind: "Link"
    title: card ? (card.t ? card.t : (card.u ? card.u : "")) : ""
}
