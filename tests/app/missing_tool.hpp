// Qt tests that need a program of the system (a sound server, an X server, a
// tray host, a WebRTC peer): when the program is missing the test cannot
// run, and it tells CTest so as skipped, never as passed. Qt Test's QSKIP
// alone ends the executable with 0, which CTest reads as passed; a test that
// skips through VEL_SKIP_MISSING_TOOL and whose main is VEL_QTEST_MAIN ends
// with kSkipExitCode instead, the SKIP_RETURN_CODE that vel_add_qttest sets
// for NEEDS_TOOLS. Failures still win: a run with a failure and a skip ends
// as failed. `./veyra test` in CI counts every skipped test as a failure,
// since tools/install-deps.sh installs all of these programs.
#pragma once

#include <QtTest>

namespace vel::app::test {

// The exit code of a test run that skipped for a missing program and failed
// nothing.
inline constexpr int kSkipExitCode = 77;

// Set by VEL_SKIP_MISSING_TOOL, read by VEL_QTEST_MAIN.
inline bool missingToolSkipped = false;

}  // namespace vel::app::test

// Skips the current test function because a program it needs is missing.
#define VEL_SKIP_MISSING_TOOL(message)           \
  do {                                           \
    ::vel::app::test::missingToolSkipped = true; \
    QSKIP(message);                              \
  } while (false)

// QTEST_MAIN with the skip code: runs the test object under an application of
// the given class (QCoreApplication, QGuiApplication, QApplication). A count
// of failures that equals the skip code is made one more, so that a failing
// run never reads as skipped.
#define VEL_QTEST_MAIN(TestObject, Application)                                   \
  int main(int argc, char* argv[]) {                                              \
    Application app(argc, argv);                                                  \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                      \
    TestObject tc;                                                                \
    const int failures = QTest::qExec(&tc, argc, argv);                           \
    if (failures == 0 && ::vel::app::test::missingToolSkipped)                    \
      return ::vel::app::test::kSkipExitCode;                                     \
    return failures == ::vel::app::test::kSkipExitCode ? failures + 1 : failures; \
  }
