import QtQuick

Rectangle {
    property string title
    objectName: "phoneHeader"
    implicitHeight: 60
    color: Theme.chat
}
