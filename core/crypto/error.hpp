// CoreError: the error of every end-to-end encryption operation. Each kind has
// a fixed message text, which reaches the UI unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/wire/result.hpp"

namespace vel::crypto {

// In this order; the order is part of the error's identity.
enum class CoreErrorKind {
  Decompress,      // "decompression failed"
  TooLarge,        // "message too large"
  Padding,         // "malformed padding"
  Encode,          // "encoding error: {text}"
  Decode,          // "decoding error: {text}"
  BadSignature,    // "bad signature"
  BadKey,          // "bad key: {text}"
  Decrypt,         // "decryption failed"
  NoSession,       // "no session with this user and no one-time key supplied"
  NoChannelKey,    // "no key for channel {channel} epoch {epoch}"
  InvalidProfile,  // "invalid profile: {text}"
  Crypto,          // "crypto error: {text}"
};

class CoreError {
 public:
  static CoreError decompress() { return CoreError(CoreErrorKind::Decompress); }
  static CoreError too_large() { return CoreError(CoreErrorKind::TooLarge); }
  static CoreError padding() { return CoreError(CoreErrorKind::Padding); }
  static CoreError encode(std::string text) { return {CoreErrorKind::Encode, std::move(text)}; }
  static CoreError decode(std::string text) { return {CoreErrorKind::Decode, std::move(text)}; }
  static CoreError bad_signature() { return CoreError(CoreErrorKind::BadSignature); }
  static CoreError bad_key(std::string text) { return {CoreErrorKind::BadKey, std::move(text)}; }
  static CoreError decrypt() { return CoreError(CoreErrorKind::Decrypt); }
  static CoreError no_session() { return CoreError(CoreErrorKind::NoSession); }
  static CoreError no_channel_key(std::int64_t channel, std::int32_t epoch) {
    CoreError e(CoreErrorKind::NoChannelKey);
    e.channel_ = channel;
    e.epoch_ = epoch;
    return e;
  }
  static CoreError invalid_profile(std::string text) {
    return {CoreErrorKind::InvalidProfile, std::move(text)};
  }
  static CoreError crypto(std::string text) { return {CoreErrorKind::Crypto, std::move(text)}; }

  [[nodiscard]] CoreErrorKind kind() const { return kind_; }
  // The carried text of Encode, Decode, BadKey, InvalidProfile and Crypto;
  // empty for the other kinds.
  [[nodiscard]] const std::string& detail() const { return detail_; }
  // The channel and epoch of NoChannelKey; 0 for the other kinds.
  [[nodiscard]] std::int64_t channel() const { return channel_; }
  [[nodiscard]] std::int32_t epoch() const { return epoch_; }

  // The message shown for this error.
  [[nodiscard]] std::string text() const;

  // The error as a plain error value: the message text, no cause.
  [[nodiscard]] vel::Error to_error() const { return vel::Error{text(), {}}; }
  operator vel::Error() const { return to_error(); }  // NOLINT(google-explicit-constructor)

  bool operator==(const CoreError&) const = default;

 private:
  explicit CoreError(CoreErrorKind kind) : kind_(kind) {}
  CoreError(CoreErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  CoreErrorKind kind_;
  std::string detail_;
  std::int64_t channel_ = 0;
  std::int32_t epoch_ = 0;
};

template <class T>
using CoreResult = vel::Result<T, CoreError>;

// The success value of an operation that returns nothing.
using Done = std::monostate;

}  // namespace vel::crypto
