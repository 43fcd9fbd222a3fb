#pragma once

#include <gtest/gtest.h>

#include <string>

#include "question_store/code_page.h"
#include "question_store/errors.h"

// Runs fn and checks that it throws failure kind E with `message`.
template <typename E, typename Fn>
::testing::AssertionResult Fails(Fn&& fn, const std::wstring& message) {
  try {
    fn();
  } catch (const E& e) {
    if (e.Message() != message)
      return ::testing::AssertionFailure()
             << "message \"" << e.what() << "\", expected \"" << qs::ToUtf8(message) << "\"";
    return ::testing::AssertionSuccess();
  } catch (const qs::Failure& e) {
    return ::testing::AssertionFailure() << "threw " << qs::NameOf(e.Kind()) << ": " << e.what();
  }
  return ::testing::AssertionFailure() << "did not throw";
}

// The same with the message in the system's code page, as update.pak holds
// names.
template <typename E, typename Fn>
::testing::AssertionResult Fails(Fn&& fn, const std::string& message) {
  return Fails<E>(std::forward<Fn>(fn), qs::FromCodePage(message));
}
template <typename E, typename Fn>
::testing::AssertionResult Fails(Fn&& fn, const char* message) {
  return Fails<E>(std::forward<Fn>(fn), qs::FromCodePage(message));
}
