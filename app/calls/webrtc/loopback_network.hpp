// A network manager that shows the engine one interface, 127.0.0.1, and no
// "any address" fallback, so that every candidate is a loopback one and no
// socket is bound or sent from elsewhere.
#pragma once

#include "webrtc_includes.hpp"

namespace vel::app::webrtc_impl {

// Lives and is called on the engine's network thread.
class LoopbackNetworkManager final : public rtc::NetworkManagerBase {
 public:
  void StartUpdating() override;
  void StopUpdating() override;
  std::vector<const rtc::Network*> GetAnyAddressNetworks() override { return {}; }

 private:
  void _announce();

  int _starts = 0;
  bool _announced = false;
  webrtc::ScopedTaskSafety _safety;
};

}  // namespace vel::app::webrtc_impl
