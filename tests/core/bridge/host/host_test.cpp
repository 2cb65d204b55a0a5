// Runs the C host program against a development server in this process:
// velcore is reached only through its exported interface, from a program
// that opens the library by path.
#include <spawn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "devserver/server.hpp"

extern char** environ;

namespace {

TEST(BridgeHost, ACompleteSessionThroughTheLibraryAlone) {
  vel::devserver::TestServer server;
  const std::string url = server.ws_url();
  std::vector<std::string> args = {VEL_HOST_PROGRAM, VEL_CORE_LIBRARY, url};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, VEL_HOST_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
  // The host bounds each of its waits; the test's timeout bounds the whole.
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the host ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
