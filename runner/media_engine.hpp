// The calls' media engine of the program. The engine's library can only be
// linked into an executable, so the program makes it and hands the app a
// way to do so (AppHost::createMedia); the app makes it when a call first
// needs media.
#pragma once

#include <memory>

namespace vel::app {
class MediaStack;
}

namespace vel::runner {

// A new engine. Throws MediaError when it cannot start.
std::shared_ptr<vel::app::MediaStack> createMediaEngine();

}  // namespace vel::runner
