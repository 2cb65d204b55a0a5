import QtQuick
import QtTest
import App

// Avatars and names of a real signed-in user's contacts: "?" and
// "user <id>" until the profile arrives, then the initial and the name.
TestCase {
    id: testCase
    name: "ComponentsPeople"
    width: 400
    height: 300
    when: windowShown

    Component {
        id: avatarComponent
        UserAvatar { size: 40; showStatus: true }
    }
    Component {
        id: nameComponent
        UserName {}
    }

    function test_avatarShowsTheInitialOnceTheProfileLoads() {
        const me = testBackend.signIn("comp_viewer")
        const other = testBackend.signIn("comp_zed")
        verify(me !== null && other !== null)
        const avatar = createTemporaryObject(avatarComponent, testCase, { state: me, userId: other.myId })
        const initial = findChild(avatar, "avatarInitial")
        compare(initial.text, "?")
        tryCompare(initial, "text", "C", 10000)
        compare(avatar.name, "comp_zed")

        const label = createTemporaryObject(nameComponent, testCase, { state: me, userId: 42 })
        compare(label.text, "user 42")
        label.userId = other.myId
        tryCompare(label, "text", "comp_zed", 10000)
        compare(label.color, Theme.text)
    }

    function test_noStateNoProfile() {
        const avatar = createTemporaryObject(avatarComponent, testCase, { userId: -7 })
        compare(findChild(avatar, "avatarInitial").text, "?")
        compare(avatar.name, "user -7")
    }
}
