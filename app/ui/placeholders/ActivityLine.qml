// One line telling what a person plays, listens to or watches.
import QtQuick
import App

Text {
    property var state
    property var userId
    textFormat: Text.PlainText
    color: Theme.muted
    elide: Text.ElideRight
}
