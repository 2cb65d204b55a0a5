// The pool of core objects that the UI holds by number. Each entry keeps a
// reference count: one reference for the UI's handle object, and one more
// for every call in flight that passed the handle. At zero the entry goes;
// the object itself goes with the last shared pointer to it, which may be a
// call still finishing.
//
// The UI never holds a pointer into the core: an id the pool does not hold
// is refused (the call answers a panic), never dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace vel::session {
class MessengerApp;
}

namespace vel::bridge {

template <class T>
class HandlePool {
 public:
  using Object = std::shared_ptr<T>;

  // Ids run 1, 2, ..., kLastId and then start again at 1; 0 is never issued.
  static constexpr std::uint64_t kLastId = 2'147'483'600;

  // Enters the object with count 1 and returns its id. When numbering has
  // come round to an id that is still live, the next free one is taken.
  std::uint64_t add(Object object) {
    const std::unique_lock lock(mutex_);
    std::uint64_t id = next_id_;
    while (entries_.contains(id))
      id = following(id);
    next_id_ = following(id);
    entries_.emplace(id, Entry{1, std::move(object)});
    return id;
  }

  // A new shared pointer to the object, or none for an id not held.
  std::optional<Object> find(std::uint64_t id) const {
    const std::shared_lock lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end())
      return std::nullopt;
    return it->second.object;
  }

  // One more reference; false for an id not held (or a count at its limit).
  bool retain(std::uint64_t id) {
    const std::unique_lock lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end() || it->second.count == INT32_MAX)
      return false;
    ++it->second.count;
    return true;
  }

  // One reference less; at zero the entry goes. False for an id not held.
  // The object is let go after the lock, so dropping it never runs under it.
  bool release(std::uint64_t id) {
    Object last;
    {
      const std::unique_lock lock(mutex_);
      const auto it = entries_.find(id);
      if (it == entries_.end())
        return false;
      if (--it->second.count == 0) {
        last = std::move(it->second.object);
        entries_.erase(it);
      }
    }
    return true;
  }

  // The count of an id, none when not held.
  std::optional<std::int32_t> count(std::uint64_t id) const {
    const std::shared_lock lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end())
      return std::nullopt;
    return it->second.count;
  }

  std::size_t size() const {
    const std::shared_lock lock(mutex_);
    return entries_.size();
  }

  // Tests: where numbering goes on.
  void set_next_id_for_testing(std::uint64_t id) {
    const std::unique_lock lock(mutex_);
    next_id_ = id;
  }

 private:
  struct Entry {
    std::int32_t count = 0;
    Object object;
  };

  static std::uint64_t following(std::uint64_t id) { return id < kLastId ? id + 1 : 1; }

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 1;
};

using AppPool = HandlePool<session::MessengerApp>;
using AppPtr = std::shared_ptr<session::MessengerApp>;

// The process's pool of core objects, built on first use, never dropped.
AppPool& app_pool();

// The size hint written after a new handle's id, which the UI uses only to
// account memory.
inline constexpr std::int32_t kAppSizeHint = 144;

// A call's counted reference to a pooled object: it carries the reference
// that the UI added before the call and gives it back when the call ends,
// on every path.
class AppHandle {
 public:
  AppHandle(std::uint64_t id, AppPtr app) : id_(id), app_(std::move(app)) {}
  AppHandle(AppHandle&& other) noexcept
      : id_(other.id_), app_(std::move(other.app_)), held_(std::exchange(other.held_, false)) {}
  AppHandle& operator=(AppHandle&&) = delete;
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;
  ~AppHandle() {
    if (held_)
      app_pool().release(id_);
  }

  [[nodiscard]] std::uint64_t id() const { return id_; }
  [[nodiscard]] const AppPtr& app() const { return app_; }

  // Gives the reference back now; false when the pool no longer held the id.
  bool release() {
    if (!std::exchange(held_, false))
      return true;
    return app_pool().release(id_);
  }

 private:
  std::uint64_t id_;
  AppPtr app_;
  bool held_ = true;
};

// The handle of an id read from a call's arguments; throws CallPanic for an
// id that the pool does not hold (and then no reference is taken over).
AppHandle decode_app_handle(std::uint64_t id);

}  // namespace vel::bridge
