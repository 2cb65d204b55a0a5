// The admin panel's overview: the site's figures as cards, the messages of
// the last 24 hours by hour, and the nodes. A progress indicator (or the
// failure's text) until the first overview arrives; the list is pulled
// down to reload.
import QtQuick
import QtQuick.Controls.Basic
import App

Item {
    id: tab
    property var state
    property alias active: overview.active
    objectName: "adminOverview"
    readonly property alias model: overview

    AdminOverviewModel {
        id: overview
        state: tab.state
    }

    BusyIndicator {
        objectName: "adminOverviewLoading"
        anchors.centerIn: parent
        visible: !overview.loaded && overview.error.length === 0
        running: visible
    }
    Text {
        objectName: "adminOverviewError"
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 48)
        visible: !overview.loaded && overview.error.length > 0
        horizontalAlignment: Text.AlignHCenter
        text: overview.error
        textFormat: Text.PlainText
        color: "#F2545B"
        font.pixelSize: 15 * AppFrame.textScale
        wrapMode: Text.Wrap
    }

    Flickable {
        id: list
        objectName: "adminOverviewList"
        anchors.fill: parent
        visible: overview.loaded
        clip: true
        contentHeight: content.height + 48
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}
        onDragEnded: if (contentY < -64) overview.reload()

        Column {
            id: content
            y: 24
            x: Math.max(24, (list.width - width) / 2)
            width: overview.columnWidth(Math.min(1000, list.width - 48))
            spacing: 20

            Flow {
                objectName: "adminCards"
                anchors.horizontalCenter: parent.horizontalCenter
                width: overview.cardRowWidth(parent.width)
                spacing: 12
                Repeater {
                    model: overview.cards
                    Rectangle {
                        id: figure
                        required property var modelData
                        objectName: "adminCard_" + modelData.key
                        width: 200
                        height: 104
                        radius: 14
                        color: Theme.raised
                        border.color: Theme.border
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.label + ": " + modelData.value
                        Column {
                            x: 16
                            y: 14
                            width: parent.width - 32
                            spacing: 4
                            Row {
                                spacing: 8
                                Item {
                                    width: 16
                                    height: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    Rectangle {
                                        visible: figure.modelData.icon === "dot"
                                        anchors.centerIn: parent
                                        width: 10
                                        height: 10
                                        radius: 5
                                        color: "#23A55A"
                                    }
                                    Icon {
                                        visible: figure.modelData.icon !== "dot"
                                        anchors.centerIn: parent
                                        name: figure.modelData.icon === "dot" ? "" : figure.modelData.icon
                                        size: 16
                                        color: Theme.muted
                                    }
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: figure.modelData.label
                                    textFormat: Text.PlainText
                                    color: Theme.muted
                                    font.pixelSize: 12 * AppFrame.textScale
                                    font.weight: Font.DemiBold
                                }
                            }
                            Text {
                                objectName: "adminCardValue_" + figure.modelData.key
                                width: parent.width
                                text: figure.modelData.value
                                textFormat: Text.PlainText
                                color: Theme.text
                                font.pixelSize: 26 * AppFrame.textScale
                                font.weight: Font.Black
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "adminCardSub_" + figure.modelData.key
                                width: parent.width
                                visible: figure.modelData.sub.length > 0
                                text: figure.modelData.sub
                                textFormat: Text.PlainText
                                color: Theme.faint
                                font.pixelSize: 12 * AppFrame.textScale
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            AdminCard {
                objectName: "adminChartCard"
                width: parent.width
                title: "Messages, last 24 hours"
                Text {
                    objectName: "adminNoHours"
                    visible: !overview.hasHours
                    width: parent.width
                    text: "No numbers yet (command & control collects them)."
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                    wrapMode: Text.Wrap
                }
                Column {
                    visible: overview.hasHours
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: "adminChartHeader"
                        text: overview.chartHeader
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 12 * AppFrame.textScale
                    }
                    AdminHourChart {
                        id: chart
                        objectName: "adminChart"
                        width: parent.width
                        height: 140
                        bars: overview.bars
                        accent: Theme.accent
                        Repeater {
                            model: overview.bars
                            Item {
                                id: slot
                                required property var modelData
                                required property int index
                                objectName: "adminChartBar_" + index
                                x: index * chart.width / Math.max(1, overview.bars.length)
                                width: chart.width / Math.max(1, overview.bars.length)
                                height: chart.height
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.tip
                                HoverHandler { id: barHover }
                                PlainToolTip {
                                    shown: barHover.hovered
                                    text: slot.modelData.tip
                                    delay: 0
                                }
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: legend.implicitHeight
                        Text {
                            objectName: "adminChartFirstHour"
                            text: overview.firstHour
                            textFormat: Text.PlainText
                            color: Theme.faint
                            font.pixelSize: 11 * AppFrame.textScale
                        }
                        Row {
                            id: legend
                            anchors.horizontalCenter: parent.horizontalCenter
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10
                                height: 10
                                radius: 2
                                color: Theme.accent
                            }
                            Text {
                                text: "  channels   "
                                textFormat: Text.PlainText
                                color: Theme.faint
                                font.pixelSize: 11 * AppFrame.textScale
                            }
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10
                                height: 10
                                radius: 2
                                color: Qt.alpha(Theme.accent, 0.45)
                            }
                            Text {
                                text: "  DMs"
                                textFormat: Text.PlainText
                                color: Theme.faint
                                font.pixelSize: 11 * AppFrame.textScale
                            }
                        }
                        Text {
                            anchors.right: parent.right
                            text: "now"
                            textFormat: Text.PlainText
                            color: Theme.faint
                            font.pixelSize: 11 * AppFrame.textScale
                        }
                    }
                }
            }

            AdminCard {
                objectName: "adminNodesCard"
                width: parent.width
                title: "Nodes"
                Text {
                    objectName: "adminNoNodes"
                    visible: !overview.hasNodes
                    text: "No nodes reporting."
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                }
                Column {
                    visible: overview.hasNodes
                    width: parent.width
                    spacing: 4
                    Repeater {
                        model: overview.nodes
                        Item {
                            id: node
                            required property var row
                            objectName: "adminNode_" + row.key
                            width: parent.width
                            height: Math.max(44, lines.implicitHeight + 12)
                            Accessible.role: Accessible.ListItem
                            Accessible.name: row.title + ", " + row.subtitle
                            Rectangle {
                                objectName: "adminNodeDot_" + node.row.key
                                readonly property string tone: node.row.dot
                                anchors.verticalCenter: parent.verticalCenter
                                width: 12
                                height: 12
                                radius: 6
                                color: tone === "red" ? "#F2545B" : (tone === "amber" ? "#F0B232" : "#23A55A")
                            }
                            Column {
                                id: lines
                                anchors.verticalCenter: parent.verticalCenter
                                x: 26
                                width: parent.width - 26
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: node.row.title
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                    font.pixelSize: 14 * AppFrame.textScale
                                    font.weight: Font.Bold
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "adminNodeLine_" + node.row.key
                                    width: parent.width
                                    text: node.row.subtitle
                                    textFormat: Text.PlainText
                                    color: Theme.muted
                                    font.pixelSize: 12 * AppFrame.textScale
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
