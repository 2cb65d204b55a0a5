// Writes the starting corpus and the dictionaries of the fuzz targets, from
// real encoded values: one frame of every server message and of every
// request, saved sessions in their three forms, device states, Olm messages
// and states of the fixture's parties, payloads, every bridge function's
// arguments, launcher files, and the app's readers' inputs (app_seeds.cpp).
// Each dictionary holds the field and variant names its decoder reads.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "core/crypto/device.hpp"
#include "core/crypto/device_state.hpp"
#include "core/crypto/encoding.hpp"
#include "core/crypto/sealed.hpp"
#include "core/session/session_blob.hpp"
#include "core/wire/frame.hpp"
#include "tests/fuzz/app_seeds.hpp"
#include "tests/fuzz/bridge_args.hpp"
#include "tests/fuzz/fuzz_fixtures.hpp"

namespace {

using namespace vel::wire;
namespace fs = std::filesystem;
namespace crypto = vel::crypto;
using vel::fuzz::text_bytes;

// Creates missing parent folders first, because opening an ofstream does not. Binary mode keeps a
// 0x0A byte from being widened to CR LF on Windows, and a file that is already there is
// overwritten, so two seeds in one folder need different names.
void put(const fs::path& dir, const std::string& name, std::span<const std::uint8_t> b) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void put_text(const fs::path& dir, const std::string& name, std::string_view text) {
  put(dir, name, text_bytes(text));
}

// The selector byte followed by the bytes.
Bytes selected(std::uint8_t selector, std::span<const std::uint8_t> b) {
  // Braces give a one-byte buffer that holds the selector. Parentheses would read it as a length,
  // so selector 2 would become two zero bytes.
  Bytes out{selector};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Unwraps a result, or ends the whole program with status 1 when it holds an error, so a caller
// never writes a seed from a failed encoding. Files put before the failure stay on disk.
template <class T, class E>
T must(vel::Result<T, E> r) {
  if (!r) {
    std::cerr << "fuzz_seeds: a seed does not encode\n";
    std::exit(1);
  }
  // Moved out rather than copied, so the value may be of a type that can only be moved.
  return std::move(r).value();
}

// Adds the names of T's own fields and does not descend into the fields' types, so callers list
// nested records separately. A type that is not a Record adds nothing, which lets collect_variant
// call this on every alternative.
template <class T>
void collect_fields(std::set<std::string>& out) {
  if constexpr (Record<T>) {
    detail::for_each_field<T>([&](const auto& f, auto) { out.emplace(f.name); });
  }
}

// The pointer only lets the compiler deduce the alternatives. It is never read, so callers pass a
// null pointer cast to the variant's type and need no value of it.
template <class... A>
void collect_variant(std::set<std::string>& out, const std::variant<A...>*) {
  (out.emplace(Schema<A>::name), ...);
  (collect_fields<A>(out), ...);
}

// Writes one quoted entry a line, the fuzzer's dictionary format. Names are not escaped, so they
// must hold no quote or backslash. The set has already dropped duplicates and sorted the rest,
// which keeps the file the same from run to run. The folder is not created here: callers put a
// seed under the root first.
void write_dict(const fs::path& file, const std::set<std::string>& names) {
  std::ofstream dict(file);
  for (const auto& n : names)
    dict << '"' << n << "\"\n";
}

// One encoded frame of every alternative of a message variant (found from the
// variant itself, so a new message gets its seed), each a default value.
template <class Msg, class Encode, std::size_t... I>
void every_variant(const fs::path& dir, Encode encode, std::index_sequence<I...>) {
  (
      [&] {
        using A = std::variant_alternative_t<I, Msg>;
        // The prefix keeps these files apart from the hand-made seeds in the same folder, such as
        // "history", which would otherwise be at risk of being overwritten.
        put(dir, "variant_" + std::string(Schema<A>::name), must(encode(I, Msg{A{}})));
      }(),
      ...);
}

void wire_seeds(const fs::path& root) {
  // Hand-filled values come first because the default ones made by every_variant carry no such
  // nested content: here a history holds a stored message, which holds a ciphertext.
  ChannelCiphertext ct{5, 1, 9, Bytes(24, 1), Bytes(40, 2), "c2ln"};
  server_msg::History history;
  history.messages.push_back(StoredMessage{1, 1700000000000, ct});
  const fs::path server = root / "server_frame";
  put(server, "history", must(encode_server_frame(ServerFrame{3, history})));
  put(server, "error", must(encode_server_frame(ServerFrame{2, server_msg::Error{"no"}})));
  put(server, "channel_message",
      must(encode_server_frame(
          ServerFrame{std::nullopt, server_msg::ChannelMessage{StoredMessage{2, 3, ct}}})));
  every_variant<ServerMsg>(
      server,
      [](std::size_t i, ServerMsg msg) {
        // Every other one a push (no number).
        std::optional<std::uint32_t> re;
        // Index 0 gets number 1, index 1 gets none, index 2 gets number 3, so the corpus has
        // frames with and without the number.
        if (i % 2 == 0)
          re = static_cast<std::uint32_t>(i + 1);
        return encode_server_frame(ServerFrame{re, std::move(msg)});
      },
      std::make_index_sequence<std::variant_size_v<ServerMsg>>{});

  every_variant<ClientMsg>(
      root / "client_frame",
      [](std::size_t i, ClientMsg msg) {
        // Requests are numbered from 1: index 0 becomes request 1.
        return encode_client_frame(ClientFrame{static_cast<std::uint32_t>(i + 1), std::move(msg)});
      },
      std::make_index_sequence<std::variant_size_v<ClientMsg>>{});
  put(root / "client_frame", "send_channel",
      must(encode_client_frame(ClientFrame{7, client_msg::SendChannel{ChannelCiphertext{
                                                  9, 1, 2, Bytes(24, 3), Bytes(48, 4), "c2ln"}}})));

  // One entry in each of these four maps makes the decoder walk the nested DmEntry and
  // CachedMessage records. The default store written after it covers the empty case.
  LocalStore store;
  store.dms[7].push_back(DmEntry{true, "hi", 1700000000000, 4});
  store.channels[9].push_back(CachedMessage{1, 7, "hello", 1700000000001});
  store.dm_floor[7] = 3;
  store.channel_floor[9] = 1;
  put(root / "local_store", "store", must(encode_local_store(store)));
  put(root / "local_store", "empty", must(encode_local_store(LocalStore{})));

  std::set<std::string> names;
  collect_variant(names, static_cast<const ServerMsg*>(nullptr));
  // The frame and the store's records are named one by one, since collect_variant stops at the
  // fields of the message alternatives.
  collect_fields<ServerFrame>(names);
  collect_fields<LocalStore>(names);
  collect_fields<CachedMessage>(names);
  collect_fields<DmEntry>(names);
  write_dict(root / "wire.dict", names);

  // Requests get a set of their own, so their dictionary is not filled with names that only the
  // server frames or the store use.
  std::set<std::string> client;
  collect_variant(client, static_cast<const ClientMsg*>(nullptr));
  collect_fields<ClientFrame>(client);
  write_dict(root / "client.dict", client);
}

// A length as the saved session writes it: u32 little-endian.
void append_length(Bytes& out, std::span<const std::uint8_t> part) {
  // The part itself follows its length. For the 7 bytes of "token-1" this appends 07 00 00 00 and
  // then the text. The size must fit in 32 bits.
  const auto n = static_cast<std::uint32_t>(part.size());
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), part.begin(), part.end());
}

void crypto_seeds(const fs::path& root) {
  const vel::fuzz::OlmFixture f = vel::fuzz::make_olm_fixture();

  // Olm messages: bob's reply is a normal message that the fixture's alice reads.
  crypto::OlmSession bob = f.bob_session;
  // Encrypting advances the session, so it is done on a copy: f.bob_session must stay as it was
  // after `first`, for the inbound seeds and the device below.
  crypto::OlmMessage reply = must(bob.encrypt(text_bytes("a reply")));
  // Also a copy. Decrypting the reply moves it on to the "session_replied" state, while f.alice
  // remains the session that has only sent.
  crypto::OlmSession alice = f.alice;
  (void)must(alice.decrypt(reply));
  const fs::path messages = root / "olm_message";
  put(messages, "pre_key_first", selected(0, f.first.bytes));
  put(messages, "pre_key_second", selected(0, f.second.bytes));
  // Selector 2 leaves bit 0 clear (pre-key) and sets bit 1, so the target offers bob's existing
  // session along with the message that created it.
  put(messages, "pre_key_replayed", selected(2, f.first.bytes));
  put(messages, "normal_reply", selected(1, reply.bytes));

  const fs::path states = root / "olm_state";
  // An even selector makes the target read an account, an odd one a session. Both the array and
  // the map form are seeded, since the decoder accepts either.
  put(states, "account", selected(0, must(encode_as_arrays(f.bob.state()))));
  put(states, "account_map", selected(0, must(encode(f.bob.state()))));
  put(states, "session_outbound", selected(1, must(encode_as_arrays(f.alice.state()))));
  put(states, "session_inbound", selected(1, must(encode_as_arrays(f.bob_session.state()))));
  put(states, "session_inbound_map", selected(1, must(encode(f.bob_session.state()))));
  put(states, "session_replied", selected(1, must(encode_as_arrays(alice.state()))));
  put(states, "session_reply_sent", selected(1, must(encode_as_arrays(bob.state()))));

  // A device with one-time keys, channel keys and a session.
  crypto::CryptoDevice device;
  (void)device.generate_one_time_keys(2);
  (void)device.create_channel_key(9, 1);
  (void)device.create_channel_key(-7, 0);
  // Sessions are filed under the base64 text of the other party's identity key, here alice's.
  device.dm_sessions()[crypto::base64_encode(f.alice_identity)].push_back(f.bob_session);
  const crypto::DevicePickle pickle = device.to_device_pickle();
  const fs::path devices = root / "device_state";
  // The span points into the temporary that must returns. That temporary lives until the end of
  // the full statement, so put can still read it.
  put(devices, "device", must(crypto::encode_device_pickle(pickle)).span());
  put(devices, "device_map", must(encode(pickle)));
  put(devices, "backup", must(crypto::encode_device_pickle(device.to_device_pickle(false))).span());

  // Saved sessions in their three forms.
  const Bytes token = vel::session::seal_token("token-1", vel::fuzz::kStorageKey);
  const Bytes sealed_device = must(crypto::seal_device_pickle(device, vel::fuzz::kStorageKey));
  LocalStore store;
  store.channels[9].push_back(CachedMessage{1, 7, "hello", 1700000000001});
  const Bytes sealed_store = must(vel::session::seal_local_store(store, vel::fuzz::kStorageKey));
  const fs::path blobs = root / "session_blob";
  put(blobs, "sealed", vel::session::pack_session_blob(token, sealed_device, sealed_store));
  put(blobs, "sealed_no_store", vel::session::pack_session_blob(token, sealed_device, {}));
  // Built by hand as magic, length and token, length and device, then the store. The store needs
  // no length because it is last and runs to the end.
  Bytes plain(vel::session::kPlainTokenBlobMagic.begin(), vel::session::kPlainTokenBlobMagic.end());
  append_length(plain, text_bytes("token-1"));
  append_length(plain, sealed_device);
  plain.insert(plain.end(), sealed_store.begin(), sealed_store.end());
  put(blobs, "plain_token", plain);
  // This form has no magic and no store: the token has a length and the device takes the remaining
  // bytes.
  Bytes older;
  append_length(older, text_bytes("token-1"));
  older.insert(older.end(), sealed_device.begin(), sealed_device.end());
  put(blobs, "older", older);
  write_dict(root / "blob.dict", {"OVC3", "OVC2"});

  // Payloads: padded and compressed, and the two plaintext records.
  const Bytes channel = must(crypto::encode_channel_payload("hello"));
  const Bytes dm = must(crypto::encode_dm_payload("hi"));
  const fs::path payloads = root / "payload";
  put(payloads, "padded_channel", selected(0, crypto::compress_and_pad(channel)));
  put(payloads, "padded_dm", selected(0, crypto::compress_and_pad(dm)));
  // 100000 bytes exceed the payload target's round-trip limit of 64 * 1024 = 65536, so this output
  // is not compressed again there, unlike that of the small seeds above.
  put(payloads, "padded_large", selected(0, crypto::compress_and_pad(Bytes(100000, 'a'))));
  put(payloads, "channel", selected(1, channel));
  put(payloads, "channel_map", selected(1, must(encode(crypto::ChannelPayload{"as a map"}))));
  put(payloads, "dm", selected(2, dm));
  put(payloads, "dm_map",
      selected(2, must(encode(crypto::DmPayload{crypto::DmPayloadText{"as a map"}}))));

  std::set<std::string> names;
  collect_fields<crypto::DevicePickle>(names);
  collect_fields<crypto::OlmAccountState>(names);
  collect_fields<crypto::OlmOneTimeKeys>(names);
  collect_fields<crypto::OlmFallbackKeys>(names);
  collect_fields<crypto::OlmFallbackKey>(names);
  collect_fields<crypto::OlmSessionState>(names);
  collect_fields<crypto::OlmSessionKeys>(names);
  collect_fields<crypto::OlmInactiveRatchet>(names);
  collect_fields<crypto::OlmActiveRatchet>(names);
  collect_fields<crypto::OlmRatchet>(names);
  collect_fields<crypto::OlmChainKey>(names);
  collect_fields<crypto::OlmReceivingChain>(names);
  collect_fields<crypto::OlmSessionConfig>(names);
  collect_variant(names, static_cast<const crypto::OlmSigningSecret*>(nullptr));
  collect_variant(names, static_cast<const crypto::OlmRatchetCount*>(nullptr));
  collect_variant(names, static_cast<const crypto::OlmDoubleRatchet*>(nullptr));
  collect_fields<crypto::ChannelPayload>(names);
  collect_variant(names, static_cast<const crypto::DmPayload*>(nullptr));
  // Added by hand, because the collectors gather only field names and variant names.
  names.emplace("type");
  write_dict(root / "crypto.dict", names);
}

void bridge_seeds(const fs::path& root) {
  using namespace vel::fuzz::bridge_args;
  const fs::path dir = root / "bridge_args";
#define VEL_FUZZ_IGNORE(...)
// Function numbers start at 1 and selectors at 0, so function 1 is written with selector 0. The
// number less one must fit in the selector's single byte.
#define VEL_FUZZ_SEED(number, name, ...) \
  put(dir, #name, selected(number - 1, default_arguments<number>().bytes()));
  VEL_BRIDGE_FUNCTIONS(VEL_FUZZ_SEED, VEL_FUZZ_IGNORE)
#undef VEL_FUZZ_SEED
#undef VEL_FUZZ_IGNORE
}

void launcher_seeds(const fs::path& root) {
  // Backslashes are escaped twice, once for C++ and once for the file's own format: four here
  // become two in the seed and one in the path that is read. The second library is on another
  // drive, so the manifest is looked up in more than one place.
  const std::string library_folders =
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files "
      "(x86)\\\\Steam\"\n"
      "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"0\"\n\t\t}\n\t}\n"
      "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n";
  // Lines end in CR LF here and in a bare LF in the library list, so both endings are seeded.
  const std::string app_manifest =
      "\"AppState\"\r\n{\r\n\t\"appid\"\t\t\"440\"\r\n\t\"name\"\t\t\"Team Fortress 2\"\r\n"
      "\t\"installdir\"\t\t\"Team Fortress 2\"\r\n}\r\n";
  const std::string epic_item =
      R"d({"FormatVersion": 0, "DisplayName": "Fortnite", "InstallLocation": )d"
      R"d("C:\\Program Files\\Epic Games\\Fortnite", "LaunchExecutable": )d"
      R"d("FortniteGame/Binaries/Win64/FortniteClient-Win64-Shipping.exe"})d";
  // The first two paths lie in the two Steam libraries and the third under the Epic install
  // location. The last has no newline after it, so it is the line the target pairs with argv0.
  const std::string paths =
      "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Team Fortress 2\\hl2.exe\n"
      "D:\\SteamLibrary\\steamapps\\common\\Team Fortress 2\\tf_win64.exe\n"
      "C:\\Program Files\\Epic Games\\Fortnite\\FortniteGame\\Binaries\\Win64\\game.exe\n"
      "C:\\Users\\me\\AppData\\Local\\osu!\\osu!.exe\n"
      "/usr/bin/wine64-preloader";
  const std::string argv0 = "C:\\Games\\Some Game\\game.exe";
  std::string all;
  // The order must match the target's split: five parts joined by four NUL bytes. The separator
  // goes in only once something has been written, so the first part must not be empty.
  for (const std::string* part : {&library_folders, &app_manifest, &epic_item, &paths, &argv0}) {
    if (!all.empty())
      all.push_back('\0');
    all += *part;
  }
  put_text(root / "launcher_manifests", "all", all);
  // Adding '\0' as a char appends a real NUL byte. The target fills the three absent parts with
  // empty strings.
  put_text(root / "launcher_manifests", "steam_only",
           std::string(library_folders) + '\0' + app_manifest);

  // Written directly because these words already carry their quotes and escapes, which write_dict
  // would quote a second time. The \x00 entry lets the fuzzer insert the separator between parts.
  std::ofstream dict(root / "launcher.dict");
  for (const char* word : {R"d("\"path\"")d", R"d("\"name\"")d", R"d("\"installdir\"")d",
                           R"d("\"DisplayName\"")d", R"d("\"InstallLocation\"")d", R"d("\\\\")d",
                           R"d("\\steamapps\\common\\")d", R"d("\\u00e9")d", R"d("\x00")d",
                           R"d(".exe")d", R"d(" (deleted)")d", R"d("wine")d", R"d("Steamworks")d"})
    dict << word << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is needed, the corpus root. Status 2 means wrong usage, which differs
  // from the 1 of a seed that fails to encode.
  if (argc != 2)
    return 2;
  const fs::path root = argv[1];
  wire_seeds(root);
  crypto_seeds(root);
  bridge_seeds(root);
  launcher_seeds(root);
  vel::fuzz::app_seeds(root);
  return 0;
}
