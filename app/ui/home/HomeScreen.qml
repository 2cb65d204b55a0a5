// The signed-in shell. Below 700 wide it is the phone layout (five tabs, the
// chat as a full-screen page); otherwise the desktop layout: the top bar,
// the rail, the conversation column from 900 in the messages context, the
// centre pane and, from 1150 with a space, the member column (else a
// drawer). Status banners stand above everything; AppState's one-shot
// notice becomes a toast. What shows follows AppState's selection only.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: screen
    property var state
    // Whether the wide layout shows the member column, and the phone tab.
    property bool _showMembers: true
    property int _tab: 0
    objectName: "homeScreen"
    color: Theme.chat

    HomeLayout {
        id: layout
        state: screen.state
        width: screen.width
        showMembers: screen._showMembers
    }
    NavCounts { id: counts; state: screen.state }

    Connections {
        target: layout
        function onNotice(text) {
            if (Ui.mounted(screen))
                Ui.toast(screen, text)
        }
        function onMemberDrawerChanged() {
            if (!layout.memberDrawer)
                drawer.close()
        }
    }

    function _goTab(index) {
        _tab = index
        state.goPhoneTab(index)
    }
    // The chat pane's Members button: the drawer when there is one, else
    // the member column on or off.
    function _members() {
        if (layout.memberDrawer)
            drawer.open()
        else
            _showMembers = !_showMembers
    }
    function _chatProps(phone) {
        return {
            state: screen.state,
            phone: phone,
            onMembers: layout.membersAction ? screen._members : null,
            showsMembers: Qt.binding(function() { return screen._showMembers && layout.wide })
        }
    }
    function _installUpdate() {
        screen.state.installUpdateFrom().failed.connect(function(error) {
            if (Ui.mounted(screen))
                Ui.toast(screen, error)
        })
    }

    Column {
        id: banners
        objectName: "homeBanners"
        width: parent.width
        z: 2
        Rectangle {
            objectName: "reconnectingBanner"
            visible: layout.reconnectingBanner
            width: parent.width
            height: visible ? 30 : 0
            color: "#F0B232"
            Text {
                anchors.centerIn: parent
                text: "Reconnecting…"
                textFormat: Text.PlainText
                color: "black"
                font.weight: Font.DemiBold
                font.pixelSize: 13 * AppFrame.textScale
            }
        }
        Rectangle {
            objectName: "oldServerBanner"
            visible: layout.oldServerBanner
            width: parent.width
            height: visible ? oldText.implicitHeight + 12 : 0
            color: "#F2545B"
            Text {
                id: oldText
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                text: "This server needs updating: some features won't work yet."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: "white"
                font.weight: Font.DemiBold
                font.pixelSize: 13 * AppFrame.textScale
            }
        }
        Rectangle {
            objectName: "updateBanner"
            visible: layout.updateBanner
            width: parent.width
            height: visible ? 34 : 0
            color: Theme.accent
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: layout.updateText
            Accessible.onPressAction: screen._installUpdate()
            Keys.onReturnPressed: screen._installUpdate()
            Keys.onEnterPressed: screen._installUpdate()
            Keys.onSpacePressed: screen._installUpdate()
            Row {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 24)
                spacing: 8
                Icon { id: updateIcon; name: "update"; size: 18; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "updateBannerText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, banners.width - 24 - updateIcon.width - 8)
                    text: layout.updateText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "white"
                    font.weight: Font.DemiBold
                    font.pixelSize: 13 * AppFrame.textScale
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: screen._installUpdate()
            }
        }
    }

    Loader {
        id: body
        anchors.top: banners.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // The phone's chat page hears the back key.
        focus: true
        sourceComponent: layout.phone ? phoneLayout : desktopLayout
    }

    Drawer {
        id: drawer
        objectName: "memberDrawer"
        edge: Qt.RightEdge
        width: Math.min(300, screen.width * 0.85)
        height: screen.height
        interactive: layout.memberDrawer && (!layout.phone || layout.phoneChat)
        background: Rectangle { color: Theme.sidebar }
        // Its list is made the first time the drawer opens, not with the
        // home screen's first frame, and kept from then on.
        onAboutToShow: drawerList.active = true
        Loader {
            id: drawerList
            anchors.fill: parent
            active: false
            sourceComponent: MemberList { state: screen.state }
        }
    }

    Component {
        id: desktopLayout
        Item {
            TopBar {
                id: topBar
                width: parent.width
                height: 60
                state: screen.state
            }
            // The columns are anchored one to the next rather than laid out
            // by a Row: a Row places a column that has just been shown only
            // on the next frame, and until then it lies over the rail and
            // takes the clicks meant for it.
            Item {
                id: columns
                anchors.top: topBar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                NavSidebar {
                    id: rail
                    width: 264
                    height: parent.height
                    state: screen.state
                }
                Rectangle {
                    id: railEdge
                    anchors.left: rail.right
                    width: 1
                    height: parent.height
                    color: Theme.border
                }
                ConversationList {
                    id: conversations
                    anchors.left: railEdge.right
                    visible: layout.conversationColumn
                    width: visible ? 320 : 0
                    height: parent.height
                    state: screen.state
                }
                Rectangle {
                    id: conversationsEdge
                    anchors.left: conversations.right
                    visible: layout.conversationColumn
                    width: visible ? 1 : 0
                    height: parent.height
                    color: Theme.border
                }
                CrossFade {
                    id: centre
                    objectName: "homeCentre"
                    anchors.left: conversationsEdge.right
                    anchors.right: membersEdge.left
                    height: parent.height
                    duration: 160
                    key: layout.centre + "|" + layout.centreKey
                    component: layout.centre === "conversations" ? conversationsPane : chatPane
                    props: function() {
                        return layout.centre === "conversations" ? { state: screen.state } : screen._chatProps(false)
                    }
                }
                Rectangle {
                    id: membersEdge
                    anchors.right: members.left
                    visible: layout.memberColumn
                    width: visible ? 1 : 0
                    height: parent.height
                    color: Theme.border
                }
                MemberList {
                    id: members
                    objectName: "memberColumn"
                    anchors.right: parent.right
                    visible: layout.memberColumn
                    width: visible ? 250 : 0
                    height: parent.height
                    state: screen.state
                }
            }
        }
    }

    Component {
        id: phoneLayout
        Item {
            focus: true
            Keys.onBackPressed: function(event) {
                if (layout.phoneChat) {
                    screen.state.closeChat()
                    event.accepted = true
                }
            }
            CrossFade {
                id: chatPage
                objectName: "phoneChat"
                visible: layout.phoneChat
                anchors.fill: parent
                duration: 160
                key: layout.phoneChat ? layout.centreKey : "closed"
                component: layout.phoneChat ? chatPane : null
                props: function() { return screen._chatProps(true) }
            }
            Item {
                visible: !layout.phoneChat
                anchors.fill: parent
                CrossFade {
                    id: tabBody
                    objectName: "phoneTabBody"
                    anchors.top: parent.top
                    anchors.bottom: tabBar.top
                    width: parent.width
                    duration: 180
                    key: screen._tab
                    component: screen._tab === 0 ? homeTab
                             : screen._tab === 1 ? conversationsPane
                             : screen._tab === 2 ? spacesTab
                             : screen._tab === 3 ? momentsTab : youTab
                    props: function() { return { state: screen.state } }
                }
                Rectangle {
                    id: tabBar
                    objectName: "phoneTabBar"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 68
                    color: Theme.rail
                    Rectangle { width: parent.width; height: 1; color: Theme.border }
                    Row {
                        anchors.fill: parent
                        anchors.topMargin: 1
                        PhoneTab {
                            objectName: "tabHome"
                            width: parent.width / 5
                            height: parent.height
                            icon: "home"
                            selectedIcon: "home-filled"
                            label: "Home"
                            selected: screen._tab === 0
                            onTapped: screen._goTab(0)
                        }
                        PhoneTab {
                            objectName: "tabMessages"
                            width: parent.width / 5
                            height: parent.height
                            icon: "chat"
                            label: "Messages"
                            count: counts.messages
                            selected: screen._tab === 1
                            onTapped: screen._goTab(1)
                        }
                        PhoneTab {
                            objectName: "tabSpaces"
                            width: parent.width / 5
                            height: parent.height
                            icon: "workspaces"
                            label: "Spaces"
                            count: counts.spacesTotal
                            selected: screen._tab === 2
                            onTapped: screen._goTab(2)
                        }
                        PhoneTab {
                            objectName: "tabMoments"
                            width: parent.width / 5
                            height: parent.height
                            icon: "sparkle"
                            label: "Moments"
                            dot: counts.momentsDot
                            selected: screen._tab === 3
                            onTapped: screen._goTab(3)
                        }
                        PhoneTab {
                            objectName: "tabYou"
                            width: parent.width / 5
                            height: parent.height
                            label: "You"
                            selected: screen._tab >= 4 || screen._tab < 0
                            leading: Component {
                                UserAvatar {
                                    state: screen.state
                                    userId: screen.state ? screen.state.myId : 0
                                    size: 26
                                    showStatus: true
                                    ringColor: Theme.rail
                                }
                            }
                            onTapped: screen._goTab(4)
                        }
                    }
                }
            }
        }
    }

    Component { id: chatPane; ChatPane {} }
    Component { id: conversationsPane; ConversationList {} }
    Component { id: spacesTab; SpacesPage {} }
    Component { id: momentsTab; MomentsPage {} }
    Component { id: youTab; YouPage {} }
    Component {
        id: homeTab
        Item {
            property var state
            PhoneHeader {
                id: header
                width: parent.width
                title: "Home"
            }
            HomeInbox {
                anchors.top: header.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                state: parent.state
            }
        }
    }
}
