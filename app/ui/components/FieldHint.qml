// The hint inside an empty text field or text area, as plain text: the
// controls' own placeholder reads markup in it, and a hint can hold a name
// ("Message #<channel>"). Put it inside the field.
import QtQuick
import App

Text {
    property Item field: parent
    objectName: "fieldHint"
    x: field.leftPadding
    y: field.topPadding
    width: field.width - field.leftPadding - field.rightPadding
    height: field.height - field.topPadding - field.bottomPadding
    textFormat: Text.PlainText
    font: field.font
    color: Theme.faint
    verticalAlignment: field.verticalAlignment
    elide: Text.ElideRight
    visible: text.length > 0 && field.length === 0 && field.preeditText.length === 0
}
