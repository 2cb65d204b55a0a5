// What a person is playing, listening to or watching, on one line: the
// kind's icon and the activity's text, in the caller's colour or the
// accent (icon) and muted (text). The activity is the caller's, or the one
// the app knows of `userId`.
import QtQuick
import App

Item {
    id: line
    property var activity
    property var state
    property var userId
    property real fontSize: 12.5
    property var color
    readonly property bool present: view.present
    readonly property string text: view.text
    implicitWidth: icon.width + 5 + label.implicitWidth
    implicitHeight: Math.max(icon.height, label.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: view.text

    ActivityView {
        id: view
        activity: line.activity === undefined ? null : line.activity
        state: line.state ? line.state : null
        userId: line.userId
    }
    Icon {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        name: view.icon
        size: line.fontSize + 2
        color: line.color !== undefined && line.color !== null ? line.color : Theme.accent
    }
    Text {
        id: label
        objectName: "activityLineText"
        anchors.left: icon.right
        anchors.leftMargin: 5
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: view.text
        textFormat: Text.PlainText
        color: line.color !== undefined && line.color !== null ? line.color : Theme.muted
        font.pixelSize: Math.round(line.fontSize * AppFrame.textScale)
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
