#pragma once
// Value-or-error for fallible loads: no exceptions cross the game.
#include <string>
#include <utility>
#include <variant>

namespace kf {

struct Error {
  std::string message;  // one line, names the file or input and what is wrong
};

template <class T>
class ErrorOr {
 public:
  // Implicit, so that a fallible function returns either its value or an Error.
  ErrorOr(T value) : v_(std::move(value)) {}
  ErrorOr(Error error) : v_(std::move(error)) {}
  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  // Moves out of the member: no copy elision applies here.
  // cppcheck-suppress returnStdMoveLocal
  T release_value() { return std::move(std::get<T>(v_)); }
  const Error& error() const { return std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class ErrorOr<void> {
 public:
  ErrorOr() = default;
  ErrorOr(Error error) : error_(std::move(error)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace kf
