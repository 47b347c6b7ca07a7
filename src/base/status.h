#pragma once

#include <optional>
#include <string>
#include <utility>

namespace base {

// The outcome of an operation that may fail: success, or an error that
// carries a text and nothing else. Callers print it, test it or drop it.
class Status {
 public:
  Status() = default;
  static Status Error(std::string text) {
    Status s;
    s.text_ = std::move(text);
    return s;
  }
  [[nodiscard]] bool ok() const { return !text_.has_value(); }
  // The error's text; empty for success.
  [[nodiscard]] const std::string& text() const {
    static const std::string kNone;
    return text_ ? *text_ : kNone;
  }

 private:
  std::optional<std::string> text_;
};

// A value, or the error that kept it from being made.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}       // NOLINT(google-explicit-constructor)
  Result(Status error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  [[nodiscard]] bool ok() const { return error_.ok(); }
  [[nodiscard]] const T& value() const& { return *value_; }
  [[nodiscard]] T&& value() && { return std::move(*value_); }
  [[nodiscard]] const Status& error() const { return error_; }

 private:
  std::optional<T> value_;
  Status error_;
};

}  // namespace base
