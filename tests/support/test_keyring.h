#pragma once
// Tests against the desktop's Secret Service. scripts/with-keyring starts a private one
// and sets CORVANITE_TEST_KEYRING: there a keyring that does not answer fails the test;
// elsewhere the test is skipped with the reason.

#include <string>

#include <gtest/gtest.h>

#include "core/platform/secret_service_store.h"

namespace corvanite::testing {

//! Empty when the keyring answers, else the reason it does not.
std::string keyring_unavailable(SecretServiceStore& store);
bool keyring_required();
bool secret_tool_installed();
//! What a shell command printed on its standard output.
std::string command_output(const std::string& command);

}  // namespace corvanite::testing

//! Fails or skips the current test unless `store` reaches a Secret Service.
#define CORVANITE_REQUIRE_TEST_KEYRING(store)                                                                 \
  if (const std::string why_unavailable = ::corvanite::testing::keyring_unavailable(store);                  \
      !why_unavailable.empty()) {                                                                             \
    if (::corvanite::testing::keyring_required())                                                             \
      FAIL() << "the test keyring session did not start: " << why_unavailable;                                \
    GTEST_SKIP() << "no Secret Service in this session (run under scripts/with-keyring): " << why_unavailable; \
  }

//! Skips the current test when the keyring's own client is not installed.
#define CORVANITE_REQUIRE_SECRET_TOOL()                                                 \
  if (!::corvanite::testing::secret_tool_installed())                                   \
  GTEST_SKIP() << "secret-tool is not installed (scripts/install-deps installs libsecret-tools)"
