// A push relay for tests: topics with a stream of messages, served on a
// loopback port of its own as the push client polls them:
//
//   GET /<topic>/json?since=<id|10m>
//
// answers 200 with a chunked body that stays open, one JSON line per event:
// {"id": "<n>", "event": "message", "message": "<text>"} for every message
// after `since` (all of them for "10m" or an unknown id), then each new one
// as it is published. The relay runs on a thread of its own; the control
// functions may be called from any other thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vel::devserver {

class TestRelay {
 public:
  // Binds 127.0.0.1 on an ephemeral port and starts serving.
  TestRelay();
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // http://127.0.0.1:PORT
  [[nodiscard]] std::string base_url() const;

  // Appends a message to the topic's stream; returns its id.
  std::string publish(const std::string& topic, const std::string& message);
  // Appends a raw line (any text) to the topic's stream.
  void publish_line(const std::string& topic, const std::string& line);
  // The next `count` polls are answered with `status` and an empty body.
  void fail_next(int count, unsigned status);
  // When on, a poll's body ends after it carried at least one line.
  void set_close_after_each(bool on);
  // Drops every open poll connection.
  void drop_all();

  // The request targets received so far (path and query).
  [[nodiscard]] std::vector<std::string> requests() const;
  // True once at least `count` requests arrived within the timeout.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Poll connections open now.
  [[nodiscard]] std::size_t open_polls() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::devserver
