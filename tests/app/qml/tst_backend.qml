import QtQuick
import QtTest

// The test backend signs users in on the in-process development server.
TestCase {
    name: "Backend"

    function test_signInGivesAStartedState() {
        const state = testBackend.signIn("harness")
        verify(state !== null)
        verify(state.myId > 0)
        compare(testBackend.signIn("harness"), state)
    }
}
