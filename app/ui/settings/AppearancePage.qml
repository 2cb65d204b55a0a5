// "Appearance & mods": the theme, the accent colour and the text size in
// one tab, the user's mods in the other. Every choice is stored at once.
import QtQuick
import QtQuick.Controls.Basic
import App

SettingsPage {
    id: pageRoot
    objectName: "appearancePage"
    property var state
    title: "Appearance & mods"

    AppearanceModel {
        id: look
        state: pageRoot.state
    }

    Item {
        anchors.fill: parent
        TabBar {
            id: tabs
            objectName: "appearanceTabs"
            width: Math.min(parent.width, 760)
            anchors.horizontalCenter: parent.horizontalCenter
            background: Rectangle { color: "transparent" }
            Repeater {
                model: ["Appearance", "Mods"]
                TabButton {
                    id: tab
                    required property string modelData
                    required property int index
                    objectName: "appearanceTab_" + modelData
                    text: modelData
                    Accessible.name: modelData
                    contentItem: Text {
                        text: tab.text
                        textFormat: Text.PlainText
                        color: tabs.currentIndex === tab.index ? Theme.text : Theme.muted
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                    background: Rectangle {
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            color: tabs.currentIndex === tab.index ? Theme.accent : "transparent"
                        }
                    }
                }
            }
        }
        Loader {
            anchors.top: tabs.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            sourceComponent: tabs.currentIndex === 0 ? appearanceTab : modsTab
        }
    }

    Component {
        id: modsTab
        ModsTab { state: pageRoot.state }
    }

    Component {
        id: appearanceTab
        Flickable {
            contentWidth: width
            contentHeight: column.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                width: Math.min(parent.width - 48, 760)
                x: (parent.width - width) / 2
                y: 24
                spacing: 14
                SettingsHeading { text: "Theme" }
                Text {
                    text: "Mods can add more themes."
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 14 * AppFrame.textScale
                }
                Flow {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: look.themes
                        ThemeCard {
                            required property var modelData
                            palette: modelData
                            selected: modelData.name === look.selectedTheme
                            onClicked: look.chooseTheme(modelData.name)
                        }
                    }
                }
                Item { width: 1; height: 8 }
                SettingsHeading { text: "Accent colour" }
                Flow {
                    width: parent.width
                    spacing: 6
                    AccentSwatch {
                        objectName: "accentSwatch_0"
                        selected: look.accentIndex === 0
                        onClicked: look.chooseAccent(0)
                    }
                    Repeater {
                        model: look.accents
                        AccentSwatch {
                            required property var modelData
                            required property int index
                            objectName: "accentSwatch_" + (index + 1)
                            swatchColor: modelData
                            selected: look.accentIndex === index + 1
                            onClicked: look.chooseAccent(index + 1)
                        }
                    }
                }
                Item { width: 1; height: 8 }
                SettingsHeading { text: "Text size" }
                Item {
                    width: parent.width
                    height: 44
                    Text {
                        id: small
                        anchors.verticalCenter: parent.verticalCenter
                        text: "A"
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 13
                    }
                    Slider {
                        id: slider
                        objectName: "textScaleSlider"
                        Accessible.name: "Text size"
                        anchors.left: small.right
                        anchors.leftMargin: 12
                        anchors.right: valueLabel.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        from: 0
                        to: look.scaleSteps
                        stepSize: 1
                        snapMode: Slider.SnapAlways
                        value: look.scaleStep
                        onMoved: look.chooseScaleStep(Math.round(value))
                        background: Rectangle {
                            x: slider.leftPadding
                            y: slider.topPadding + slider.availableHeight / 2 - height / 2
                            width: slider.availableWidth
                            height: 4
                            radius: 2
                            color: Theme.input
                            Rectangle {
                                width: slider.visualPosition * parent.width
                                height: parent.height
                                radius: 2
                                color: Theme.accent
                            }
                        }
                        handle: Rectangle {
                            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                            y: slider.topPadding + slider.availableHeight / 2 - height / 2
                            width: 20
                            height: 20
                            radius: 10
                            color: Theme.accent
                            border.color: "white"
                            border.width: 2
                        }
                    }
                    Text {
                        id: valueLabel
                        objectName: "textScaleLabel"
                        anchors.right: big.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 48
                        horizontalAlignment: Text.AlignRight
                        text: look.scaleLabel
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 13 * AppFrame.textScale
                        font.weight: Font.DemiBold
                    }
                    Text {
                        id: big
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "A"
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font.pixelSize: 22
                    }
                }
            }
        }
    }
}
