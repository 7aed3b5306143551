// Failures in the engine are values: a Result holds either a value or the
// message text that explains why there is none. Nothing here throws.
#pragma once

#include <string>
#include <utility>

namespace quarnix {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)), ok_(true) {}
  Result(Failure failure) : error_(std::move(failure.message)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  T& value() { return value_; }
  const T& value() const { return value_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  const std::string& error() const { return error_; }

 private:
  T value_{};
  std::string error_;
  bool ok_;
};

// A Result without a value: success, or a message.
class Status {
 public:
  Status() = default;
  Status(Failure failure) : error_(std::move(failure.message)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

}  // namespace quarnix
