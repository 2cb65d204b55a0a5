// The strip of moment bubbles at the top of the conversation list: my own
// first, then the others' with unseen moments first.
import QtQuick
import App

ListView {
    id: strip
    property var state
    objectName: "momentsStrip"
    height: 96
    orientation: ListView.Horizontal
    clip: true
    spacing: 2
    boundsBehavior: Flickable.StopAtBounds
    MomentsModel {
        id: moments
        state: strip.state
    }
    model: moments.strip
    delegate: MomentBubble {
        required property var row
        objectName: "momentBubble_" + row.key
        state: strip.state
        userId: row.user
        label: row.label
        ring: row.ring
        plus: row.own
        onTapped: {
            if (row.entry)
                Social.openMoments(strip, strip.state, row.entry)
            else
                Social.postMomentDialog(strip, strip.state)
        }
        onLongPressed: {
            if (row.own)
                Social.postMomentDialog(strip, strip.state)
        }
    }
}
