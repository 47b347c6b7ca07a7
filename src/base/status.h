#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // An error whose text stays where it lies, in memory that `holder` keeps
  // alive (a program's output of hundreds of megabytes, mapped from the
  // file it was collected in, is not copied once more).
  static Status Error(std::string_view text, std::shared_ptr<const void> holder) {
    Status s;
    s.text_.emplace();
    s.held_ = text;
    s.holder_ = std::move(holder);
    return s;
  }
  [[nodiscard]] bool ok() const { return !text_.has_value(); }
  // The error's text; empty for success.
  [[nodiscard]] std::string_view text() const {
    if (holder_) return held_;
    return text_ ? std::string_view(*text_) : std::string_view();
  }

 private:
  std::optional<std::string> text_;
  std::string_view held_;
  std::shared_ptr<const void> holder_;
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
