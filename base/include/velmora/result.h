// Result values: what a fallible call hands back, either its value or an error text. A result
// that is dropped unread is a compiler warning; reading the side it does not hold is a fatal
// stop, never undefined behaviour.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velmora {

struct Error {
  std::string text;
};

// The fatal stops for reading a side a result does not hold: value() of an error, error() of
// a success. Both are faults of the caller.
[[noreturn]] void stop_on_value_of_error(const std::string& error);
[[noreturn]] void stop_on_error_of_success();

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    require_value();
    return *std::get_if<0>(&data_);
  }
  const T& value() const& {
    require_value();
    return *std::get_if<0>(&data_);
  }
  T&& value() && {
    require_value();
    return std::move(*std::get_if<0>(&data_));
  }
  const std::string& error() const {
    if (ok()) stop_on_error_of_success();
    return std::get_if<1>(&data_)->text;
  }

 private:
  void require_value() const {
    if (!ok()) stop_on_value_of_error(std::get_if<1>(&data_)->text);
  }

  std::variant<T, Error> data_;
};

// Success with no value, or an error text.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}
  static Result success() { return {}; }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    if (ok()) stop_on_error_of_success();
    return error_->text;
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace velmora
