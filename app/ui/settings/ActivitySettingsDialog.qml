// "Activity status": what the app may report as the user's activity, the
// games added by hand and the names never shown. Every change is stored at
// once and followed by a fresh detection.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import App

DialogFrame {
    id: dialog
    objectName: "activitySettingsDialog"
    property var state
    property bool shown: true
    title: "Activity status"
    width: Math.min(460, parent ? parent.width - 32 : 460)
    height: Math.min(body.implicitHeight + 170, parent ? parent.height - 32 : 640)
    onClosed: shown = false
    Component.onCompleted: activity.refresh()

    ActivitySettingsModel {
        id: activity
        state: dialog.state
    }

    FileDialog {
        id: picker
        currentFolder: AttachText.startFolder(false)
        title: "Pick the game program"
        nameFilters: ["Programs (*)"]
        onAccepted: {
            if (!dialog.shown)
                return
            const path = decodeURIComponent(String(selectedFile).replace(/^file:\/\//, ""))
            dialog.askName(activity.programFileName(path))
        }
    }

    property Component _nameComponent: Component { GameNameDialog {} }
    function askName(fileName) {
        const ask = Ui.openDialog(dialog.contentItem, _nameComponent, {
            fileName: fileName,
            proposed: activity.proposedGameName(fileName)
        })
        if (!ask)
            return
        ask.closed.connect(function() {
            if (ask.answered && dialog.shown)
                activity.addGame(fileName, ask.answer)
        })
    }

    contentItem: Item {
        Flickable {
            anchors.top: parent.top
            anchors.bottom: doneButton.top
            anchors.bottomMargin: 12
            width: parent.width
            contentWidth: width
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                width: parent.width
                spacing: 12
                Text {
                    width: parent.width
                    text: "Show \"Playing …\" or \"Listening to …\" under your name. Only people who can see your online dot see it, and nobody does while you're invisible. It isn't end-to-end encrypted (the server passes it on, like your online dot)."
                    textFormat: Text.PlainText
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * AppFrame.textScale
                }
                Rectangle {
                    width: parent.width
                    height: statusRow.implicitHeight + 24
                    radius: 12
                    color: Theme.input
                    Item {
                        id: statusRow
                        x: 12
                        width: parent.width - 24
                        implicitHeight: Math.max(statusText.implicitHeight, neverButton.visible ? neverButton.implicitHeight : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            id: statusText
                            objectName: "activityStatusText"
                            anchors.left: parent.left
                            anchors.right: neverButton.visible ? neverButton.left : parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: activity.statusText
                            textFormat: Text.PlainText
                            color: activity.status === "current" ? Theme.text : Theme.muted
                            wrapMode: Text.Wrap
                            font.pixelSize: Math.round(13.5 * AppFrame.textScale)
                        }
                        RootButton {
                            id: neverButton
                            objectName: "activityNeverShow"
                            visible: activity.status === "current"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            kind: "text"
                            implicitHeight: 34
                            text: "Never show this"
                            onClicked: activity.hideCurrent()
                        }
                    }
                }
                SettingsSwitchRow {
                    width: parent.width
                    switchObjectName: "activityGamesSwitch"
                    iconName: "activity"
                    title: "Games"
                    subtitle: "Steam, Epic, Xbox, Riot, Ubisoft, EA, GOG and your own"
                    checked: activity.games
                    onToggled: function(on) { activity.setShare("games", on) }
                }
                SettingsSwitchRow {
                    width: parent.width
                    switchObjectName: "activityMusicSwitch"
                    iconName: "headset"
                    title: "Music"
                    subtitle: "Spotify, Media Player, Apple Music, music in your browser…"
                    checked: activity.music
                    onToggled: function(on) { activity.setShare("music", on) }
                }
                SettingsSwitchRow {
                    width: parent.width
                    switchObjectName: "activityVideosSwitch"
                    iconName: "monitor"
                    title: "Videos"
                    subtitle: "Titles of videos playing in your browser or video apps"
                    checked: activity.videos
                    onToggled: function(on) { activity.setShare("videos", on) }
                }
                Item {
                    width: parent.width
                    height: addGame.implicitHeight
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Your games"
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: 14 * AppFrame.textScale
                        font.weight: Font.Bold
                    }
                    RootButton {
                        id: addGame
                        objectName: "activityAddGame"
                        anchors.right: parent.right
                        kind: "text"
                        iconName: "plus"
                        implicitHeight: 36
                        text: "Add a game"
                        onClicked: picker.open()
                    }
                }
                Text {
                    visible: activity.customGames.length === 0
                    text: "Not found by itself? Add its program here."
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: Math.round(12.5 * AppFrame.textScale)
                }
                Repeater {
                    model: activity.customGames
                    Item {
                        id: gameRow
                        required property var modelData
                        required property int index
                        width: body.width
                        height: 44
                        Icon {
                            id: pad
                            anchors.verticalCenter: parent.verticalCenter
                            name: "activity"
                            size: 20
                            color: Theme.muted
                        }
                        Column {
                            anchors.left: pad.right
                            anchors.leftMargin: 12
                            anchors.right: remove.left
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                objectName: "activityGameName_" + gameRow.index
                                width: parent.width
                                text: gameRow.modelData.name
                                textFormat: Text.PlainText
                                color: Theme.text
                                elide: Text.ElideRight
                                font.pixelSize: 14 * AppFrame.textScale
                            }
                            Text {
                                width: parent.width
                                text: gameRow.modelData.exe
                                textFormat: Text.PlainText
                                color: Theme.muted
                                elide: Text.ElideMiddle
                                font.pixelSize: 12 * AppFrame.textScale
                            }
                        }
                        AbstractButton {
                            id: remove
                            objectName: "activityRemoveGame_" + gameRow.index
                            Accessible.name: "Remove"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 32
                            height: 32
                            hoverEnabled: true
                            background: Rectangle { radius: 16; color: remove.hovered ? Theme.hover : "transparent" }
                            contentItem: Icon { name: "close"; size: 16; color: Theme.muted }
                            PlainToolTip { text: "Remove"; shown: remove.hovered }
                            onClicked: activity.removeGame(gameRow.modelData.exe)
                        }
                    }
                }
                Text {
                    visible: activity.hidden.length > 0
                    text: "Never shown"
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 14 * AppFrame.textScale
                    font.weight: Font.Bold
                }
                Flow {
                    visible: activity.hidden.length > 0
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: activity.hidden
                        ChoiceChip {
                            required property string modelData
                            required property int index
                            objectName: "activityHidden_" + index
                            text: modelData
                            iconName: "close"
                            Accessible.name: "Show " + modelData + " again"
                            onClicked: activity.unhide(modelData)
                        }
                    }
                }
            }
        }
        DialogButton {
            id: doneButton
            objectName: "activityDone"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            text: "Done"
            filled: true
            onClicked: dialog.close()
        }
    }
}
