// Writes a starting corpus and a dictionary for the wire fuzzers: a few
// canonical frames and stores, and every field and variant name.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/wire/frame.hpp"

namespace {

using namespace vel::wire;
namespace fs = std::filesystem;

void put(const fs::path& dir, const std::string& name, const Bytes& b) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

template <class T>
void collect_fields(std::set<std::string>& out) {
  if constexpr (Record<T>) {
    detail::for_each_field<T>([&](const auto& f, auto) { out.emplace(f.name); });
  }
}

template <class... A>
void collect_variant(std::set<std::string>& out, const std::variant<A...>*) {
  (out.emplace(Schema<A>::name), ...);
  (collect_fields<A>(out), ...);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path root = argv[1];

  ChannelCiphertext ct{5, 1, 9, Bytes(24, 1), Bytes(40, 2), "c2ln"};
  server_msg::History history;
  history.messages.push_back(StoredMessage{1, 1700000000000, ct});
  put(root / "server_frame", "history", *encode_server_frame(ServerFrame{3, history}));
  put(root / "server_frame", "ok", *encode_server_frame(ServerFrame{1, server_msg::Ok{}}));
  put(root / "server_frame", "friends_changed",
      *encode_server_frame(ServerFrame{std::nullopt, server_msg::FriendsChanged{}}));
  put(root / "server_frame", "error", *encode_server_frame(ServerFrame{2, server_msg::Error{"no"}}));
  put(root / "server_frame", "channel_message",
      *encode_server_frame(ServerFrame{std::nullopt, server_msg::ChannelMessage{StoredMessage{2, 3, ct}}}));

  LocalStore store;
  store.dms[7].push_back(DmEntry{true, "hi", 1700000000000, 4});
  store.channels[9].push_back(CachedMessage{1, 7, "hello", 1700000000001});
  store.dm_floor[7] = 3;
  store.channel_floor[9] = 1;
  put(root / "local_store", "store", *encode_local_store(store));
  put(root / "local_store", "empty", *encode_local_store(LocalStore{}));

  std::set<std::string> names;
  collect_variant(names, static_cast<const ServerMsg*>(nullptr));
  collect_fields<ServerFrame>(names);
  collect_fields<LocalStore>(names);
  collect_fields<CachedMessage>(names);
  collect_fields<DmEntry>(names);
  std::ofstream dict(root / "wire.dict");
  for (const auto& n : names) dict << '"' << n << "\"\n";
  return 0;
}
