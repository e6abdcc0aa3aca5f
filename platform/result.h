// The answer of a platform call that gives a value: the value, or why the
// system gave none, as a std::error_code that callers ask only through the
// predicates of platform/errors.h. Calls that give nothing but success
// return a std::error_code itself (cleared when the call succeeded).
#pragma once

#include <system_error>
#include <utility>
#include <variant>

namespace platform {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  // A failure; a cleared code still means that there is no value, and reads
  // back as invalid_argument so that a caller never takes it for success.
  Result(std::error_code error)
      : held_(std::in_place_index<1>,
              error ? error : std::make_error_code(std::errc::invalid_argument)) {}

  bool has_value() const { return held_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The value; only when there is one.
  T& operator*() & { return *std::get_if<0>(&held_); }
  const T& operator*() const& { return *std::get_if<0>(&held_); }
  T&& operator*() && { return std::move(*std::get_if<0>(&held_)); }
  T* operator->() { return std::get_if<0>(&held_); }
  const T* operator->() const { return std::get_if<0>(&held_); }

  // The value, or `fallback` when there is none (an empty handle, say).
  T value_or(T fallback) && { return has_value() ? std::move(**this) : std::move(fallback); }

  // Why there is no value; a cleared code when there is one.
  std::error_code error() const {
    const std::error_code* e = std::get_if<1>(&held_);
    return e ? *e : std::error_code();
  }

 private:
  std::variant<T, std::error_code> held_;
};

}  // namespace platform
