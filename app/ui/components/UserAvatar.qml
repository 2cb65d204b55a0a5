// A user's round avatar: the picture of the profile's avatar, or the
// initial on the colour of the user id until there is one, with an
// optional presence dot at the bottom right.
import QtQuick
import App

Item {
    id: avatar
    property var state
    property var userId
    property var serverId
    property real size: 36
    property bool showStatus: false
    property var ringColor
    property bool tappable: false
    signal tapped()
    // A tappable avatar is a button named by the person; otherwise a picture.
    activeFocusOnTab: tappable
    Accessible.role: tappable ? Accessible.Button : Accessible.Graphic
    Accessible.name: person.name
    Accessible.onPressAction: if (avatar.tappable) avatar.tapped()
    Keys.onReturnPressed: avatar.tapped()
    Keys.onEnterPressed: avatar.tapped()
    Keys.onSpacePressed: avatar.tapped()
    readonly property string initial: person.initial
    readonly property string name: person.name
    implicitWidth: size
    implicitHeight: size

    PersonView {
        id: person
        state: avatar.state ? avatar.state : null
        userId: avatar.userId
        serverId: avatar.serverId
    }
    MediaImage {
        anchors.fill: parent
        state: avatar.state
        reference: person.avatarRef
        radius: width / 2
        placeholder: Component {
            Rectangle {
                radius: width / 2
                color: person.tileColor
                Text {
                    objectName: "avatarInitial"
                    anchors.centerIn: parent
                    text: person.initial
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: Math.max(1, avatar.size * 0.42)
                    font.weight: Font.Bold
                }
            }
        }
    }
    StatusDot {
        visible: avatar.showStatus
        size: avatar.size * 0.34
        status: person.status
        ringColor: avatar.ringColor !== undefined && avatar.ringColor !== null ? avatar.ringColor : Theme.sidebar
        x: avatar.width - width * 0.88
        y: avatar.height - height * 0.88
    }
    MouseArea {
        anchors.fill: parent
        enabled: avatar.tappable
        visible: avatar.tappable
        cursorShape: Qt.PointingHandCursor
        onClicked: avatar.tapped()
    }
    FocusRing {}
}
