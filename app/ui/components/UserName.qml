// A user's display name in the colour of their highest coloured role in
// the server; "user <id>" while the profile loads. Set font.* directly.
import QtQuick
import App

Text {
    id: label
    property var state
    property var userId
    property var serverId
    property bool tappable: false
    // The colour when the person has no coloured role.
    property color plainColor: Theme.text
    signal tapped()
    activeFocusOnTab: tappable
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    // From the profile, not from `text`: a Text whose accessible name is
    // bound to its own text starts without its text.
    Accessible.name: person.name
    Accessible.onPressAction: if (label.tappable) label.tapped()
    Keys.onReturnPressed: label.tapped()
    Keys.onEnterPressed: label.tapped()
    Keys.onSpacePressed: label.tapped()
    text: person.name
    textFormat: Text.PlainText
    color: person.roleColor ? person.roleColor : plainColor
    elide: Text.ElideRight
    maximumLineCount: 1

    PersonView {
        id: person
        state: label.state ? label.state : null
        userId: label.userId
        serverId: label.serverId
    }
    MouseArea {
        anchors.fill: parent
        enabled: label.tappable
        visible: label.tappable
        cursorShape: Qt.PointingHandCursor
        onClicked: label.tapped()
    }
    FocusRing {}
}
