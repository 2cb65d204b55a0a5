// The checks the social singleton makes before it opens a dialog (made by
// it when first needed: the singleton itself does not import the module).
import QtQuick
import App

QtObject {
    function hasAcceptedFriends(state) { return SocialText.hasAcceptedFriends(state) }
    function canAddToGroup(state, server) { return SocialText.canAddToGroup(state, server) }
}
