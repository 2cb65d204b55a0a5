// Runs the QML tests of tests/app/qml against the App module in bin/data.
#include <QtQuickTest>

QUICK_TEST_MAIN(app_ui)
