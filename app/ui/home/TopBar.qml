// The bar across the top of the desktop layout: the mark and the name, the
// entry to message search, moments, the public-space directory and the
// user's own menu.
import QtQuick
import QtQuick.Layouts
import App

Rectangle {
    id: bar
    property var state
    objectName: "topBar"
    implicitHeight: 60
    color: Theme.rail

    NavCounts { id: counts; state: bar.state }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        anchors.bottomMargin: 1
        spacing: 10
        AppMark { size: 30; Layout.alignment: Qt.AlignVCenter }
        Text {
            text: "Veyra"
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 17 * AppFrame.textScale
            font.weight: Font.ExtraBold
            Layout.rightMargin: 14
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Rectangle {
                id: search
                objectName: "searchMessages"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(460, parent.width)
                height: 40
                radius: 22
                color: Theme.input
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "Search messages"
                Accessible.onPressAction: Screens.showMessageSearch(bar, bar.state, null, null)
                Keys.onReturnPressed: Screens.showMessageSearch(bar, bar.state, null, null)
                Keys.onEnterPressed: Screens.showMessageSearch(bar, bar.state, null, null)
                Keys.onSpacePressed: Screens.showMessageSearch(bar, bar.state, null, null)
                FocusRing {}
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Icon { name: "search"; size: 19; color: Theme.faint; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Search messages"
                        textFormat: Text.PlainText
                        color: Theme.faint
                        font.pixelSize: 14 * AppFrame.textScale
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Screens.showMessageSearch(bar, bar.state, null, null)
                }
            }
        }
        HomeIconButton {
            objectName: "topMoments"
            icon: "sparkle"
            tooltip: "Moments"
            dot: counts.momentsDot
            onClicked: HomeDialogs.openMoments(bar, bar.state)
        }
        HomeIconButton {
            objectName: "topExplore"
            icon: "compass"
            tooltip: "Explore public spaces"
            onClicked: Screens.showExplore(bar, bar.state)
        }
        MeMenu {
            state: bar.state
            Layout.preferredWidth: implicitWidth > 0 ? implicitWidth : 40
            Layout.preferredHeight: implicitHeight > 0 ? implicitHeight : 40
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
