// "Add a space": create one, join one with an invite, or explore the public
// ones. Answers "create", "join" or "explore".
import QtQuick
import App

DialogFrame {
    id: dialog
    objectName: "addServerDialog"
    title: "Add a space"
    width: Math.min(460, parent ? parent.width - 32 : 460)

    contentItem: Column {
        spacing: 10
        BigOption {
            objectName: "bigOption_create"
            width: parent.width
            icon: "plus-circle"
            title: "Create my own"
            subtitle: "Start a new space for your friends or community"
            onTapped: dialog.finish("create")
        }
        BigOption {
            objectName: "bigOption_join"
            width: parent.width
            icon: "login"
            title: "Join with an invite"
            subtitle: "Got a code from someone? Paste it here"
            onTapped: dialog.finish("join")
        }
        BigOption {
            objectName: "bigOption_explore"
            width: parent.width
            icon: "compass"
            title: "Explore public spaces"
            subtitle: "Find communities anyone can join"
            onTapped: dialog.finish("explore")
        }
    }
}
