// A forum channel: its posts as cards, newest activity first, with a
// search over titles and bodies and, for whoever may post, "New post".
// Opening a card opens the post's thread.
import QtQuick
import QtQuick.Controls.Basic
import App

Rectangle {
    id: forum
    property var state
    property var chat  // the view's ChatItems
    signal openRequested(string key)
    objectName: "forumView"
    color: Theme.chat

    ForumPosts {
        id: posts
        items: forum.chat
    }

    function newPost() {
        const dialog = Ui.openDialog(forum, newPostDialog, {})
        if (!dialog)
            return
        dialog.closed.connect(function() {
            if (!dialog.answered || dialog.answer !== true || !Ui.mounted(forum))
                return
            const text = posts.newPostText(dialog.titleText, dialog.messageText)
            if (text.length === 0)
                return
            const call = forum.state.sendRawFrom(text, forum.chat.channel, undefined)
            call.failed.connect(function(error) {
                if (Ui.mounted(forum))
                    Ui.toast(forum, error)
            })
        })
    }
    Component {
        id: newPostDialog
        NewPostDialog {}
    }

    Item {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        height: 40

        TextField {
            id: search
            objectName: "forumSearch"
            Accessible.name: "Search posts"
            anchors.left: parent.left
            anchors.right: newPostButton.visible ? newPostButton.left : parent.right
            anchors.rightMargin: newPostButton.visible ? 10 : 0
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "Search posts"
            placeholderTextColor: Theme.faint
            color: Theme.text
            selectionColor: Theme.accent
            selectedTextColor: "white"
            font.pixelSize: 14 * AppFrame.textScale
            leftPadding: 36
            rightPadding: 12
            topPadding: 8
            bottomPadding: 8
            onTextChanged: posts.query = text
            background: Rectangle {
                implicitHeight: 38
                radius: 10
                color: Theme.input
                border.width: search.activeFocus ? 1.5 : 1
                border.color: search.activeFocus ? Theme.accent : Theme.border
                Icon {
                    x: 11
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 17
                    color: Theme.faint
                }
            }
        }
        Rectangle {
            id: newPostButton
            objectName: "newPostButton"
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "New post"
            Accessible.onPressAction: forum.newPost()
            Keys.onReturnPressed: forum.newPost()
            Keys.onEnterPressed: forum.newPost()
            Keys.onSpacePressed: forum.newPost()
            FocusRing {}
            visible: posts.canPost
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: newPostRow.implicitWidth + 28
            height: 38
            radius: 10
            color: newPostMouse.containsMouse ? Qt.lighter(Theme.accent, 1.1) : Theme.accent
            Row {
                id: newPostRow
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    size: 16
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "New post"
                    color: "white"
                    font.pixelSize: 14 * AppFrame.textScale
                    font.weight: Font.DemiBold
                }
            }
            MouseArea {
                id: newPostMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: forum.newPost()
            }
        }
    }

    Text {
        id: timeout
        objectName: "forumTimeout"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: top.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: visible ? 8 : 0
        visible: posts.timeoutText.length > 0
        height: visible ? implicitHeight : 0
        text: posts.timeoutText
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 13 * AppFrame.textScale
        wrapMode: Text.Wrap
    }

    ListView {
        id: cards
        objectName: "forumPosts"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: timeout.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 12
        clip: true
        spacing: 8
        leftMargin: 16
        rightMargin: 16
        bottomMargin: 16
        model: posts.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: ForumPostCard {
            required property var row
            width: ListView.view.width - 32
            post: row
            state: forum.state
            serverId: forum.chat ? forum.chat.server : undefined
            onOpened: forum.openRequested(row.key)
        }
    }

    Text {
        objectName: "forumEmpty"
        anchors.centerIn: cards
        visible: posts.emptyText.length > 0
        text: posts.emptyText
        textFormat: Text.PlainText
        color: Theme.muted
        font.pixelSize: 15 * AppFrame.textScale
    }
}
