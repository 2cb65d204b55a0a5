// Files kept as numbered parts, media, and voice rooms.
#pragma once

#include "devserver/store_rows.hpp"

namespace vel::devserver {

// Files kept as numbered parts, complete once the last part is stored.
struct BlobRow {
  std::int64_t id = 0;
  std::int64_t owner = 0;
  std::uint32_t parts = 0;
  bool complete = false;
};

struct MediaRow {
  std::string content_type;
  Bytes data;
};

// Voice rooms: each user is in at most one, through one connection.
struct VoiceRow {
  std::int64_t channel = 0;
  std::uint64_t connection = 0;
};

class MediaStore {
 public:
  explicit MediaStore(Database& db) : db_(db) {}

  std::int64_t create_blob(std::int64_t owner, std::int64_t at_ms);
  std::optional<BlobRow> blob(std::int64_t id);
  void add_blob_part(std::int64_t blob, std::uint32_t index, const Bytes& data, bool last);
  std::optional<Bytes> blob_part(std::int64_t blob, std::uint32_t index);
  std::int64_t add_media(std::int64_t owner, std::string_view content_type, const Bytes& data,
                         std::int64_t at_ms);
  std::optional<MediaRow> media(std::int64_t id);
  std::optional<VoiceRow> voice_of(std::int64_t user);
  // Joins the room or changes the member's state; a member keeps their place in the room.
  void set_voice(std::int64_t user, std::int64_t channel, std::uint64_t connection, bool muted,
                 bool video);
  void remove_voice(std::int64_t user);
  // In the order they joined.
  std::vector<wire::VoiceMember> voice_members(std::int64_t channel);

 private:
  Database& db_;
};

}  // namespace vel::devserver
