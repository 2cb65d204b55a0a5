// Result values and the core's plain error value.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vel {

// An error as text: a message followed by the causes that led to it. The text
// crosses every layer unchanged, so it must never carry secrets or payloads.
struct Error {
  std::string message;
  std::vector<std::string> causes;

  // The message followed by each cause, separated by ": ".
  [[nodiscard]] std::string text() const {
    std::string out = message;
    for (const auto& c : causes) {
      out += ": ";
      out += c;
    }
    return out;
  }
  bool operator==(const Error&) const = default;
};

// A value or an error. Small and deliberately plain; the project targets C++20.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(E error)
      : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)
  // A value-initialised value, made in place.
  explicit Result(std::in_place_t) : v_(std::in_place_index<0>) {}
  // A value made in place from `arg`.
  template <class A>
  Result(std::in_place_t, A&& arg) : v_(std::in_place_index<0>, std::forward<A>(arg)) {}

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

}  // namespace vel
