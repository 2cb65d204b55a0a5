// What the area stores' sources share: the column lists and row readers of
// the tables more than one area reads, and the escaping of search patterns.
// Internal to the stores; only their .cpp files include it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/integration_store.hpp"
#include "devserver/store_rows.hpp"

namespace vel::devserver {

// Column lists shared by the row readers below.
#define VEL_USER_COLS "id, handle, ed25519, curve25519, wrap_key, wrap_sig, banned"
#define VEL_CHANNEL_COLS                                                                   \
  "id, server, name, kind, everyone, history_visible, announcement, forum, voice, topic, " \
  "epoch, rotation_pending"
#define VEL_KEY_COLS "channel, epoch, recipient, wrapper, ephemeral, nonce, ciphertext, signature"
#define VEL_MSG_COLS "id, sent_at_ms, channel, epoch, sender, nonce, ciphertext, signature"

inline UserRow read_user(const Statement& st) {
  UserRow u;
  u.id = st.int64(0);
  u.handle = st.text(1);
  u.identity = {st.text(2), st.text(3), st.text(4), st.text(5)};
  u.banned = st.opt_text(6);
  return u;
}

inline ChannelRow read_channel(const Statement& st) {
  ChannelRow c;
  c.id = st.int64(0);
  c.server = st.int64(1);
  c.name = st.text(2);
  c.kind = st.int64(3) == 1 ? wire::ChannelKind::Divider : wire::ChannelKind::Text;
  c.everyone = st.boolean(4);
  c.history_visible = st.boolean(5);
  c.announcement = st.boolean(6);
  c.forum = st.boolean(7);
  c.voice = st.boolean(8);
  c.topic = st.text(9);
  c.epoch = static_cast<std::int32_t>(st.int64(10));
  c.rotation_pending = st.boolean(11);
  return c;
}

// Wrapped keys of threads are stored without their channel: it is the negated thread.
inline wire::WrappedKey read_key(const Statement& st) {
  wire::WrappedKey k;
  k.channel = st.int64(0);
  k.epoch = static_cast<std::int32_t>(st.int64(1));
  k.recipient = st.int64(2);
  k.wrapper = st.int64(3);
  k.ephemeral = st.blob(4);
  k.nonce = st.blob(5);
  k.ciphertext = st.blob(6);
  k.signature = st.text(7);
  return k;
}

// id, sent_at_ms, then the ciphertext's channel, epoch, sender, nonce, ciphertext, signature.
inline wire::StoredMessage read_stored(const Statement& st) {
  wire::StoredMessage m;
  m.id = st.int64(0);
  m.sent_at_ms = st.int64(1);
  m.msg.channel = st.int64(2);
  m.msg.epoch = static_cast<std::int32_t>(st.int64(3));
  m.msg.sender = st.int64(4);
  m.msg.nonce = st.blob(5);
  m.msg.ciphertext = st.blob(6);
  m.msg.signature = st.text(7);
  return m;
}

template <class T, class F>
inline std::vector<T> collect(Statement& st, F read) {
  std::vector<T> out;
  while (st.step())
    out.push_back(read(st));
  return out;
}

inline InviteRow read_invite(const Statement& r) {
  return InviteRow{r.text(0),
                   r.int64(1),
                   r.int64(2),
                   static_cast<std::uint32_t>(r.int64(3)),
                   static_cast<std::uint32_t>(r.int64(4)),
                   r.opt_int64(5),
                   r.boolean(6)};
}

inline ThreadRow read_thread(const Statement& r) {
  ThreadRow t{r.int64(0), r.int64(1), r.int64(2), std::nullopt};
  if (!r.is_null(3))
    t.epoch = static_cast<std::int32_t>(r.int64(3));
  return t;
}

template <class E>
inline E enum_of(std::int64_t v, E last) {
  return v >= 0 && v <= static_cast<std::int64_t>(last) ? static_cast<E>(v) : E{};
}

inline WebhookRow read_webhook(const Statement& r) {
  return WebhookRow{r.int64(0), r.int64(1), r.int64(2), r.text(3), r.opt_int64(4)};
}

// "%text%" for LIKE ... ESCAPE '\': the text's own %, _ and \ match only themselves.
inline std::string like_contains(std::string_view text) {
  std::string out = "%";
  for (const char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\')
      out += '\\';
    out += ch;
  }
  out += '%';
  return out;
}

}  // namespace vel::devserver
