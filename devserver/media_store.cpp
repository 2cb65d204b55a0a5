/*
 * Keeps uploaded files, media items and voice room membership in database tables. A file begins
 * with create_blob, whose id keys the later add_blob_part calls; blob reports the progress and
 * blob_part reads the content back one part at a time. Media go in and come out whole. Lookups of
 * a single row give nullopt when nothing matches, and permission checks are left to the caller.
 */
#include "devserver/media_store.hpp"

#include <algorithm>
#include <string>

#include "devserver/store_sql.hpp"

namespace vel::devserver {

// The file starts with no parts and incomplete; add_blob_part moves both values on.
std::int64_t MediaStore::create_blob(std::int64_t owner, std::int64_t at_ms) {
  db_.sql("INSERT INTO blobs (owner, parts, complete, created_ms) VALUES (?1, 0, 0, ?2)")
      .run(owner, at_ms)
      .exec();
  return db_.last_insert_id();
}

std::optional<BlobRow> MediaStore::blob(std::int64_t id) {
  auto& st = db_.sql("SELECT id, owner, parts, complete FROM blobs WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  const BlobRow row{st.int64(0), st.int64(1), static_cast<std::uint32_t>(st.int64(2)),
                    st.boolean(3)};
  st.done();
  return row;
}

// The part count goes up by one per call and complete takes the value of last, so the most recent
// call decides it. The final part must therefore be stored last.
void MediaStore::add_blob_part(std::int64_t blob, std::uint32_t index, const Bytes& data,
                               bool last) {
  db_.sql("INSERT INTO blob_parts (blob, idx, data) VALUES (?1, ?2, ?3)")
      .run(blob, index, data)
      .exec();
  db_.sql("UPDATE blobs SET parts = parts + 1, complete = ?2 WHERE id = ?1").run(blob, last).exec();
}

std::optional<Bytes> MediaStore::blob_part(std::int64_t blob, std::uint32_t index) {
  auto& st = db_.sql("SELECT data FROM blob_parts WHERE blob = ?1 AND idx = ?2");
  st.run(blob, index);
  if (!st.step())
    return std::nullopt;
  Bytes data = st.blob(0);
  st.done();
  return data;
}

std::int64_t MediaStore::add_media(std::int64_t owner, std::string_view content_type,
                                   const Bytes& data, std::int64_t at_ms) {
  db_.sql("INSERT INTO media (owner, content_type, data, created_ms) VALUES (?1, ?2, ?3, ?4)")
      .run(owner, content_type, data, at_ms)
      .exec();
  return db_.last_insert_id();
}

std::optional<MediaRow> MediaStore::media(std::int64_t id) {
  auto& st = db_.sql("SELECT content_type, data FROM media WHERE id = ?1");
  st.run(id);
  if (!st.step())
    return std::nullopt;
  MediaRow row{st.text(0), st.blob(1)};
  st.done();
  return row;
}

std::optional<VoiceRow> MediaStore::voice_of(std::int64_t user) {
  auto& st = db_.sql("SELECT channel, connection FROM voice_members WHERE user = ?1");
  st.run(user);
  if (!st.step())
    return std::nullopt;
  const VoiceRow row{st.int64(0), static_cast<std::uint64_t>(st.int64(1))};
  st.done();
  return row;
}

// The user is the conflict key, so joining a second room moves the one row instead of adding
// another. seq is numbered across all rooms: if the highest is 3, a newcomer or a mover gets 4 and
// is listed last, while a change of muted or video in the same room keeps the old number. SQL
// reads the old row in the CASE, so assigning channel in the same update doesn't disturb the
// comparison.
void MediaStore::set_voice(std::int64_t user, std::int64_t channel, std::uint64_t connection,
                           bool muted, bool video) {
  db_.sql(
         "INSERT INTO voice_members (user, channel, connection, muted, video, seq)"
         " VALUES (?1, ?2, ?3, ?4, ?5, (SELECT COALESCE(MAX(seq), 0) + 1 FROM voice_members))"
         " ON CONFLICT (user) DO UPDATE SET connection = excluded.connection,"
         " muted = excluded.muted, video = excluded.video,"
         " seq = CASE WHEN voice_members.channel = excluded.channel THEN voice_members.seq"
         "  ELSE excluded.seq END,"
         " channel = excluded.channel")
      .run(user, channel, connection, muted, video)
      .exec();
}

void MediaStore::remove_voice(std::int64_t user) {
  db_.sql("DELETE FROM voice_members WHERE user = ?1").run(user).exec();
}

// An unknown or empty room gives an empty list.
std::vector<wire::VoiceMember> MediaStore::voice_members(std::int64_t channel) {
  auto& st =
      db_.sql("SELECT user, muted, video FROM voice_members WHERE channel = ?1 ORDER BY seq");
  st.run(channel);
  std::vector<wire::VoiceMember> out;
  while (st.step())
    out.push_back(wire::VoiceMember{st.int64(0), st.boolean(1), st.boolean(2)});
  return out;
}

}  // namespace vel::devserver
