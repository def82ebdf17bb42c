#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"

// One assertion for a result that must fail with a given text:
//   EXPECT_FAILURE(result, "Asset not found: /missing");
//   ASSERT_FAILURE_STARTS_WITH(reply, "Failed to write time data: ");
// `result` is a Result, a Status, or the optional Result a command call answers with. On a
// mismatch the message shows what came instead: the value of a success, or the other text.

namespace korvel::testing {

// What a result holds, for the failure message: its failure text, or the success it was.
template <typename T>
std::optional<std::string> failure_text(const Result<T>& result, std::string& instead) {
  if (result.ok()) {
    if constexpr (std::is_void_v<T>) {
      instead = "a success";
    } else {
      instead = "a success holding " + ::testing::PrintToString(result.value());
    }
    return std::nullopt;
  }
  return result.error();
}

template <typename T>
std::optional<std::string> failure_text(const std::optional<Result<T>>& answer,
                                        std::string& instead) {
  if (!answer.has_value()) {
    instead = "no answer";
    return std::nullopt;
  }
  return failure_text(*answer, instead);
}

enum class TextMatch { kExact, kPrefix };

template <typename R>
::testing::AssertionResult fails_with(const char* result_expression, const char* text_expression,
                                      const R& result, std::string_view text, TextMatch match) {
  std::string instead;
  const std::optional<std::string> failure = failure_text(result, instead);
  const char* wanted =
      match == TextMatch::kExact ? "to fail with " : "to fail with a text starting ";
  if (failure.has_value()) {
    if (match == TextMatch::kExact ? *failure == text : failure->starts_with(text)) {
      return ::testing::AssertionSuccess();
    }
    instead = "\"" + *failure + "\"";
  }
  return ::testing::AssertionFailure()
         << "Expected " << result_expression << " " << wanted << text_expression
         << "\n  Expected: \"" << text << "\"\n    Actual: " << instead;
}

template <typename R>
::testing::AssertionResult fails_with_text(const char* result_expression,
                                           const char* text_expression, const R& result,
                                           std::string_view text) {
  return fails_with(result_expression, text_expression, result, text, TextMatch::kExact);
}

template <typename R>
::testing::AssertionResult fails_with_prefix(const char* result_expression,
                                             const char* text_expression, const R& result,
                                             std::string_view prefix) {
  return fails_with(result_expression, text_expression, result, prefix, TextMatch::kPrefix);
}

}  // namespace korvel::testing

#define EXPECT_FAILURE(result, text) \
  EXPECT_PRED_FORMAT2(::korvel::testing::fails_with_text, result, text)
#define ASSERT_FAILURE(result, text) \
  ASSERT_PRED_FORMAT2(::korvel::testing::fails_with_text, result, text)
#define EXPECT_FAILURE_STARTS_WITH(result, prefix) \
  EXPECT_PRED_FORMAT2(::korvel::testing::fails_with_prefix, result, prefix)
#define ASSERT_FAILURE_STARTS_WITH(result, prefix) \
  ASSERT_PRED_FORMAT2(::korvel::testing::fails_with_prefix, result, prefix)
