#include "app/calls/webrtc/loopback_network.hpp"

#include <memory>
#include <utility>
#include <vector>

#include <netinet/in.h>

namespace vel::app::webrtc_impl {

void LoopbackNetworkManager::StartUpdating() {
  ++_starts;
  // The list is announced from a task of its own, as the engine's own
  // managers do: a session connects to the signal only after starting.
  rtc::Thread::Current()->PostTask(webrtc::SafeTask(_safety.flag(), [this] { _announce(); }));
}

void LoopbackNetworkManager::StopUpdating() {
  if (_starts > 0)
    --_starts;
}

void LoopbackNetworkManager::_announce() {
  if (_starts == 0)
    return;
  if (!_announced) {
    const rtc::IPAddress loopback(INADDR_LOOPBACK);
    auto network =
        std::make_unique<rtc::Network>("lo", "lo", loopback, 8, rtc::ADAPTER_TYPE_LOOPBACK);
    network->set_default_local_address_provider(this);
    network->AddIP(loopback);
    std::vector<std::unique_ptr<rtc::Network>> list;
    list.push_back(std::move(network));
    bool changed = false;
    MergeNetworkList(std::move(list), &changed);
    _announced = true;
  }
  SignalNetworksChanged();
}

}  // namespace vel::app::webrtc_impl
