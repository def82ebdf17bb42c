#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace korvel {

// The failure half of a Result: the exact text that a caller shows or passes on.
struct Failure {
  std::string message;
};

inline Failure failure(std::string message) {
  return Failure{std::move(message)};
}

// A value or a failure text. Errors in this program are texts that travel unchanged to the
// page or to standard output, so the error side is always a string.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok()
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T* operator->() const { return &value(); }
  const T& operator*() const& { return value(); }

  // REQUIRES: !ok()
  const std::string& error() const { return std::get<1>(state_).message; }
  Failure failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  // REQUIRES: !ok()
  const std::string& error() const { return failure_->message; }
  Failure failure() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

using Status = Result<void>;

}  // namespace korvel

#define KORVEL_CONCAT_INNER(a, b) a##b
#define KORVEL_CONCAT(a, b) KORVEL_CONCAT_INNER(a, b)

// Evaluates a Result; on failure returns that failure from the enclosing function, otherwise
// moves the value into `lhs` (a declaration or an assignable expression).
#define KORVEL_ASSIGN_OR_RETURN(lhs, expr)                    \
  auto KORVEL_CONCAT(korvel_result_, __LINE__) = (expr);      \
  if (!KORVEL_CONCAT(korvel_result_, __LINE__)) {             \
    return KORVEL_CONCAT(korvel_result_, __LINE__).failure(); \
  }                                                           \
  lhs = std::move(KORVEL_CONCAT(korvel_result_, __LINE__)).value()
