#pragma once

#include <gtest/gtest.h>

#include <string>

#include "question_store/errors.h"

// Runs fn and checks that it throws failure kind E with `message`.
template <typename E, typename Fn>
::testing::AssertionResult Fails(Fn&& fn, const std::string& message) {
  try {
    fn();
  } catch (const E& e) {
    if (e.Message() != message)
      return ::testing::AssertionFailure()
             << "message \"" << e.Message() << "\", expected \"" << message << "\"";
    return ::testing::AssertionSuccess();
  } catch (const qs::Failure& e) {
    return ::testing::AssertionFailure() << "threw " << qs::NameOf(e.Kind()) << ": " << e.Message();
  }
  return ::testing::AssertionFailure() << "did not throw";
}
