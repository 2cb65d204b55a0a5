// One attachment of a message (stands in until the image, voice and file
// views are shown): its kind and file name.
import QtQuick
import App

CardStandIn {
    property var state
    property var attachment
    objectName: "attachmentView"
    kind: attachment && attachment.k ? attachment.k : "file"
    title: attachment && attachment.n ? attachment.n : ""
}
