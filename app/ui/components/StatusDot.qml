// A presence dot: "online", "idle", "doNotDisturb" or "offline".
import QtQuick

Rectangle {
    property string status: "offline"
    property real size: 12
    property var ringColor
    width: size
    height: size
    radius: size / 2
    color: status === "online" ? "#23A55A" : status === "idle" ? "#F0B232"
         : status === "doNotDisturb" ? "#F23F43" : "#80848E"
}
