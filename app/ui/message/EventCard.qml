// A message's event: the date badge, the title, the time line and the
// place, the avatars of the first people going, and the three answers with
// their counts, the user's own filled. A tap on an answer hands it to
// `answered` (the answers stay open after the start); the card changes once
// the answer comes back through the conversation.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: card
    property var state
    property var event
    property var serverId
    signal answered(string answer)
    readonly property var e: event ? event : ({})
    objectName: "eventCard"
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
        spacing: 12
        Item {
            width: parent.width
            height: Math.max(badge.height, details.implicitHeight)
            Rectangle {
                id: badge
                objectName: "eventBadge"
                width: 54
                height: 58
                radius: 10
                color: card.e.ended === true ? Theme.input : Theme.accent
                Column {
                    anchors.centerIn: parent
                    Text {
                        objectName: "eventMonth"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: card.e.month ? card.e.month : ""
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 12 * AppFrame.textScale
                        font.weight: Font.Black
                    }
                    Text {
                        objectName: "eventDay"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: card.e.day ? card.e.day : ""
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 22 * AppFrame.textScale
                        font.weight: Font.Black
                    }
                }
            }
            Column {
                id: details
                anchors.left: badge.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                spacing: 3
                Text {
                    objectName: "eventTitle"
                    width: parent.width
                    text: card.e.title ? card.e.title : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.text
                    font.pixelSize: 16 * AppFrame.textScale
                    font.weight: Font.ExtraBold
                }
                Text {
                    objectName: "eventTime"
                    width: parent.width
                    text: card.e.timeLine ? card.e.timeLine : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.muted
                    font.pixelSize: 13 * AppFrame.textScale
                }
                Item {
                    visible: card.e.where !== undefined && card.e.where.length > 0
                    width: parent.width
                    height: visible ? placeText.implicitHeight : 0
                    Icon {
                        id: placeIcon
                        anchors.verticalCenter: parent.verticalCenter
                        name: "place"
                        size: 14
                        color: Theme.muted
                    }
                    Text {
                        id: placeText
                        objectName: "eventPlace"
                        anchors.left: placeIcon.right
                        anchors.leftMargin: 4
                        anchors.right: parent.right
                        text: card.e.where ? card.e.where : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.muted
                        font.pixelSize: 13 * AppFrame.textScale
                    }
                }
            }
        }
        // The first people going.
        Row {
            objectName: "eventGoing"
            visible: (card.e.yes || 0) > 0
            spacing: -4
            Repeater {
                model: card.e.avatars ? card.e.avatars : []
                Rectangle {
                    required property var modelData
                    width: 28
                    height: 28
                    radius: 14
                    color: Theme.raised
                    UserAvatar {
                        objectName: "eventAvatar"
                        anchors.centerIn: parent
                        state: card.state
                        userId: parent.modelData
                        serverId: card.serverId
                        size: 24
                    }
                }
            }
            Text {
                objectName: "eventMoreGoing"
                visible: text.length > 0
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 10
                text: card.e.moreGoing ? card.e.moreGoing : ""
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 13 * AppFrame.textScale
                font.weight: Font.Bold
            }
        }
        Row {
            id: answers
            width: parent.width
            spacing: 8
            readonly property real buttonWidth: (width - 2 * spacing) / 3
            Repeater {
                model: ["yes", "maybe", "no"]
                AbstractButton {
                    id: button
                    required property string modelData
                    readonly property bool mine: card.e.mine === modelData
                    readonly property string iconName: modelData === "yes" ? "check" : (modelData === "maybe" ? "question" : "close")
                    objectName: "eventAnswer_" + modelData
                    width: answers.buttonWidth
                    height: 36
                    text: {
                        const label = modelData === "yes" ? card.e.goingLabel
                                    : (modelData === "maybe" ? card.e.maybeLabel : card.e.cantLabel)
                        return label ? label : ""
                    }
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: mine
                    background: Rectangle {
                        radius: 8
                        color: button.mine ? Theme.accent : (button.hovered ? Theme.hover : "transparent")
                        border.width: 1
                        border.color: button.mine ? Theme.accent : Theme.border
                    }
                    contentItem: Item {
                        Row {
                            anchors.centerIn: parent
                            spacing: 5
                            Icon {
                                id: answerIcon
                                // A narrow button gives its room to the label.
                                visible: button.width >= 100
                                anchors.verticalCenter: parent.verticalCenter
                                name: button.iconName
                                size: 15
                                color: button.mine ? "white" : Theme.text
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, button.width - (answerIcon.visible ? answerIcon.width + 5 : 0) - 10)
                                text: button.text
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: button.mine ? "white" : Theme.text
                                font.pixelSize: 13 * AppFrame.textScale
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    onClicked: card.answered(modelData)
                    FocusRing { radius: 8 }
                }
            }
        }
    }
}
