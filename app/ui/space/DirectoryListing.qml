// The Explore listing of the space, for holders of Manage server: the
// switch and the description as the user sets them, stored on "Save
// listing".
import QtQuick
import QtQuick.Controls.Basic
import App

Column {
    id: listing
    property var overview
    objectName: "directoryListing"
    spacing: 12

    TabHeading { text: "Explore"; font.pixelSize: 16 * AppFrame.textScale }
    LabeledSwitch {
        id: publicSwitch
        width: parent.width
        text: "Show this space in Explore"
        detail: "Anyone on Veyra can find it and join without an invite. Messages stay encrypted."
        switchObjectName: "listingSwitch"
        enabled: !listing.overview.listingBusy
        Component.onCompleted: checked = listing.overview.listed
    }
    Column {
        width: parent.width
        spacing: 6
        Text {
            text: "Description shown in Explore"
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 12 * AppFrame.textScale
            font.weight: Font.Bold
        }
        Rectangle {
            width: parent.width
            height: Math.max(44, Math.min(description.contentHeight, 3 * description.font.pixelSize * 1.4) + 22)
            radius: 10
            color: Theme.input
            border.width: description.activeFocus ? 1.5 : 1
            border.color: description.activeFocus ? Theme.accent : Theme.border
            TextArea {
                id: description
                objectName: "listingDescription"
                Accessible.name: "Description shown in Explore"
                anchors.fill: parent
                leftPadding: 14
                rightPadding: 14
                topPadding: 11
                bottomPadding: 11
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: Theme.text
                selectionColor: Theme.accent
                selectedTextColor: "white"
                font.pixelSize: 15 * AppFrame.textScale
                background: null
                Component.onCompleted: text = listing.overview.description
                // At most 300 characters.
                onTextChanged: if (length > listing.overview.descriptionMax) remove(listing.overview.descriptionMax, length)
            }
        }
    }
    SettingsButton {
        objectName: "listingSave"
        enabled: !listing.overview.listingBusy
        text: "Save listing"
        onClicked: listing.overview.saveListing(publicSwitch.checked, description.text)
    }
}
