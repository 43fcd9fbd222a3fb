#pragma once

#include <gtest/gtest.h>

#include <string>

#include "question_store/errors.h"

// Runs fn and checks that it throws exactly failure kind E with `message`.
template <typename E, typename Fn>
::testing::AssertionResult Fails(Fn&& fn, const std::string& message) {
  try {
    fn();
  } catch (const E& e) {
    if (typeid(e) != typeid(E))
      return ::testing::AssertionFailure()
             << "threw a kind derived from the expected one: " << e.ClassName();
    if (e.Message() != message)
      return ::testing::AssertionFailure()
             << "message \"" << e.Message() << "\", expected \"" << message << "\"";
    return ::testing::AssertionSuccess();
  } catch (const qs::Exception& e) {
    return ::testing::AssertionFailure() << "threw " << e.ClassName() << ": " << e.Message();
  }
  return ::testing::AssertionFailure() << "did not throw";
}
