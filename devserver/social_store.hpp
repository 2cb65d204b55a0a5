// People: profiles, privacy, activities, friends, blocks and moments.
#pragma once

#include "devserver/store_rows.hpp"

namespace vel::devserver {

struct FriendRow {
  std::int64_t user = 0;
  std::string handle;
  wire::FriendState state = wire::FriendState::Friends;
};

// A user's moments: a channel of a server of its own that is listed nowhere.
struct MomentsRow {
  std::int64_t server = 0;
  std::int64_t channel = 0;
};

class SocialStore {
 public:
  explicit SocialStore(Database& db) : db_(db) {}

  // The user's profile and privacy settings; none while never set.
  std::optional<wire::Profile> profile(std::int64_t user);
  void set_profile(std::int64_t user, const wire::Profile& profile);
  std::optional<wire::Privacy> privacy(std::int64_t user);
  void set_privacy(std::int64_t user, const wire::Privacy& privacy);
  // What the user is doing now; none clears it.
  std::optional<wire::Activity> activity(std::int64_t user);
  void set_activity(std::int64_t user, const std::optional<wire::Activity>& activity);
  // Friends, then requests to the user, then requests from the user; by handle.
  std::vector<FriendRow> friend_list(std::int64_t user);
  std::vector<std::int64_t> friends_of(std::int64_t user);
  bool are_friends(std::int64_t x, std::int64_t y);
  void add_friends(std::int64_t x, std::int64_t y, std::int64_t at_ms);
  bool remove_friends(std::int64_t x, std::int64_t y);
  bool has_friend_request(std::int64_t from, std::int64_t to);
  void add_friend_request(std::int64_t from, std::int64_t to, std::int64_t at_ms);
  bool remove_friend_request(std::int64_t from, std::int64_t to);
  // Whether the two are members of one server (groups included), or have a friend in common.
  bool share_server(std::int64_t x, std::int64_t y);
  bool share_friend(std::int64_t x, std::int64_t y);
  // Friends, pending requests either way, members of the user's servers and
  // direct-thread peers; without the user and anyone blocked either way.
  std::vector<std::int64_t> contacts_of(std::int64_t user);
  bool is_blocked(std::int64_t blocker, std::int64_t blocked);
  // True when the block is new (or, for remove_block, when there was one).
  bool add_block(std::int64_t blocker, std::int64_t blocked, std::int64_t at_ms);
  bool remove_block(std::int64_t blocker, std::int64_t blocked);
  std::vector<wire::BlockedUser> blocks_of(std::int64_t blocker);
  std::optional<MomentsRow> moments_of(std::int64_t user);
  void add_moments(std::int64_t user, const MomentsRow& row);
  bool is_moments_server(std::int64_t server);
  // The owners' posts newer than after_ms in every moments channel the viewer
  // belongs to, newest first.
  std::vector<wire::MomentsInfo> moments_visible_to(std::int64_t viewer, std::int64_t after_ms);
  // Removes every message of a moments channel sent at or before the time.
  void delete_moments_until(std::int64_t until_ms);

 private:
  Database& db_;
};

}  // namespace vel::devserver
