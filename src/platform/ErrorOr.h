#pragma once
// Value-or-error for fallible operations: no exceptions cross the game.
//
//   Error            one line that names the file or input and what is wrong
//   ErrorOr<T>       a T or an Error; a result left unused is a compiler warning
//   ErrorOr<void>    success or an Error
//   TRY(expression)  the value of a successful ErrorOr, or its Error returned from the calling function
//
// A result dropped on purpose is cast to void, with a comment where the reason is not plain.
#include <string>
#include <utility>
#include <variant>

namespace kf {

struct Error {
  std::string message;  // one line, names the file or input and what is wrong
};

template <class T>
class [[nodiscard]] ErrorOr {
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
  // cppcheck-suppress returnStdMoveLocal
  Error release_error() { return std::move(std::get<Error>(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
 public:
  ErrorOr() = default;
  ErrorOr(Error error) : error_(std::move(error)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void release_value() {}
  const Error& error() const { return error_; }
  Error release_error() { return std::move(error_); }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace kf

// In a function that returns an ErrorOr: `auto store = TRY(KeyValueStore::open(path));`. A statement
// expression, which GCC and Clang both have (__extension__ keeps -Wpedantic quiet about it); one TRY
// inside another would shadow its result, so they are not nested.
#define TRY(expression)                                          \
  __extension__({                                                \
    auto&& kfTryResult_ = (expression);                          \
    if (!kfTryResult_.ok()) return kfTryResult_.release_error(); \
    kfTryResult_.release_value();                                \
  })
