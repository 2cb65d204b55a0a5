// The update the development server publishes for the client's updater: the
// version answer at "/api/app-version" names a Linux archive under
// "/updates/", served with its Ed25519 signature beside it ("<path>.sig", 64
// raw bytes). The signature is made with a fixed test key, never a release
// key: a client trusts it only when built or set up with test_public_key().
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devserver/link.hpp"

namespace vel::devserver {

struct UpdateRelease {
  std::string version;
  std::string notes;
  std::string archive;  // the archive's bytes
  std::string file_name = "veyra-linux.tar.gz";
  // The bytes served as the signature; none: sign(version, archive).
  std::optional<std::string> signature;
};

class UpdateFeed {
 public:
  explicit UpdateFeed(UpdateRelease release);

  // The test key's public half (32 bytes).
  [[nodiscard]] static std::string test_public_key();
  // The test key's signature (64 bytes) of the version and the archive's
  // SHA-256: "veyra-update" 0x00 version 0x00 SHA-256(archive).
  [[nodiscard]] static std::string sign(std::string_view version, std::string_view archive);

  // "/updates/" + the file name.
  [[nodiscard]] std::string archive_path() const;
  // The answer for a GET of `path`, or none when the feed does not serve it.
  [[nodiscard]] std::optional<HttpAnswer> answer(std::string_view path) const;

 private:
  UpdateRelease release_;
  std::string signature_;
};

}  // namespace vel::devserver
