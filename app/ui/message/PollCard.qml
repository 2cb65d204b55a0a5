// A message's poll: the question, "Pick any" or "Pick one", one row per
// option with the share of voters behind it, the user's choice marked, and
// the number of voters. A tap on an option hands it to `toggled`; the row
// works out the new choice and sends it, and the card changes once the
// vote comes back through the conversation.
import QtQuick
import App

Rectangle {
    id: card
    property var state
    property var poll
    signal toggled(int option)
    readonly property var p: poll ? poll : ({})
    readonly property bool multi: p.multi === true
    objectName: "pollCard"
    implicitHeight: column.implicitHeight + 28
    height: implicitHeight
    radius: 12
    color: Theme.raised
    border.width: 1
    border.color: Theme.border

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8
        Row {
            width: parent.width
            spacing: 8
            Icon {
                id: pollIcon
                name: "poll"
                size: 20
                color: Theme.accent
            }
            Text {
                objectName: "pollQuestion"
                width: parent.width - pollIcon.width - 8
                text: card.p.question ? card.p.question : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.text
                font.pixelSize: 16 * AppFrame.textScale
                font.weight: Font.ExtraBold
            }
        }
        Text {
            objectName: "pollHint"
            text: card.p.hint ? card.p.hint : ""
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 12 * AppFrame.textScale
        }
        Repeater {
            // By count, so the rows stay as the votes change.
            model: card.p.rows ? card.p.rows.length : 0
            Rectangle {
                id: option
                required property int index
                readonly property var modelData: card.p.rows && index < card.p.rows.length
                                                 ? card.p.rows[index]
                                                 : ({text: "", count: 0, share: 0, chosen: false})
                objectName: "pollOption_" + index
                width: column.width
                height: Math.max(40, optionText.implicitHeight + 16)
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: modelData.chosen ? Theme.accent : Theme.border
                activeFocusOnTab: true
                Accessible.role: card.multi ? Accessible.CheckBox : Accessible.RadioButton
                Accessible.name: modelData.text + ", " + modelData.count
                Accessible.checkable: true
                Accessible.checked: modelData.chosen === true
                Accessible.onPressAction: card.toggled(index)
                Keys.onReturnPressed: card.toggled(index)
                Keys.onEnterPressed: card.toggled(index)
                Keys.onSpacePressed: card.toggled(index)
                // The share of the voters who chose it.
                Rectangle {
                    objectName: "pollBar"
                    visible: option.modelData.share > 0
                    x: 1
                    y: 1
                    width: Math.max(0, (parent.width - 2) * Math.min(1, Math.max(0, option.modelData.share)))
                    height: parent.height - 2
                    radius: 7
                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                                   option.modelData.chosen ? 0.35 : 0.15)
                }
                Icon {
                    id: mark
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: card.multi ? (option.modelData.chosen ? "box-on" : "box-off")
                                     : (option.modelData.chosen ? "radio-on" : "radio-off")
                    size: 18
                    color: option.modelData.chosen ? Theme.accent : Theme.faint
                }
                Text {
                    id: optionText
                    anchors.left: mark.right
                    anchors.leftMargin: 10
                    anchors.right: countText.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: option.modelData.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Theme.text
                    font.pixelSize: 14 * AppFrame.textScale
                }
                Text {
                    id: countText
                    objectName: "pollCount"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: String(option.modelData.count)
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 13 * AppFrame.textScale
                    font.weight: Font.Bold
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.toggled(option.index)
                }
                FocusRing {}
            }
        }
        Text {
            objectName: "pollMore"
            visible: text.length > 0
            text: card.p.optionsSummary ? card.p.optionsSummary : ""
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 13 * AppFrame.textScale
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "pollFooter"
            text: card.p.footer ? card.p.footer : ""
            textFormat: Text.PlainText
            color: Theme.faint
            font.pixelSize: 12 * AppFrame.textScale
        }
    }
}
