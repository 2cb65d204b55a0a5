// The fixed ASCII labels that bind each sealed format to its role. They are
// part of the stored and transmitted formats: every build that shares data
// must use exactly these bytes, so they never change.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vel::crypto {

// Associated data of the sealed device state and of the key backup.
inline constexpr std::string_view DEVICE_LABEL = "veyra.device.1";
// Associated data of the sealed local message cache.
inline constexpr std::string_view LOCAL_STORE_LABEL = "veyra.store1";
// Associated data of sealed push payloads (the server seals with it too).
inline constexpr std::string_view PUSH_LABEL = "veyra.push1";
// Start of the channel-message context.
inline constexpr std::string_view CHANNEL_LABEL = "veyra.chan.1";
// Start of the key-wrap context.
inline constexpr std::string_view KEY_WRAP_LABEL = "veyra.keywrap.1";
// Start of a file chunk's associated data (followed by the chunk index).
inline constexpr std::string_view FILE_LABEL = "veyra.file.1";
// HKDF salt and info of the backup key.
inline constexpr std::string_view BACKUP_SALT_LABEL = "veyra.bk.salt.1";
inline constexpr std::string_view BACKUP_INFO_LABEL = "veyra.bk.key.1";
// Associated data of the sealed sign-in token in the saved session.
inline constexpr std::string_view TOKEN_LABEL = "veyra.token.1";

static_assert(DEVICE_LABEL.size() == 14);
static_assert(LOCAL_STORE_LABEL.size() == 12);
static_assert(PUSH_LABEL.size() == 11);
static_assert(CHANNEL_LABEL.size() == 12);
static_assert(KEY_WRAP_LABEL.size() == 15);
static_assert(FILE_LABEL.size() == 12);
static_assert(BACKUP_SALT_LABEL.size() == 15);
static_assert(BACKUP_INFO_LABEL.size() == 14);
static_assert(TOKEN_LABEL.size() == 13);

// A label's bytes, for use as associated data, salt or info.
inline std::span<const std::uint8_t> label_bytes(std::string_view label) {
  return {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()};
}

}  // namespace vel::crypto
