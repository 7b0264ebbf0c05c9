#pragma once
// Peers for the JWT tests: keys made by `openssl genpkey` and PyJWT (python3-jwt with
// python3-cryptography, scripts/install-deps) to verify and mint tokens.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace corvanite::testing {

//! PEM files made once per test program in a private folder (removed at exit).
struct JwtTestKeys {
  std::filesystem::path rsa_pkcs8, rsa_pkcs1, rsa_public, rsa_public_pkcs1;
  std::filesystem::path ec256, ec256_sec1, ec256_public;
  std::filesystem::path ec384, ec384_public;
  std::filesystem::path ed25519, ed25519_public;
};

//! The keys, or a failure of the first openssl command (empty paths then).
const JwtTestKeys& jwt_test_keys();

//! The text of a file.
std::string file_text(const std::filesystem::path& path);

//! Runs the PyJWT oracle (tests/support/pyjwt_oracle.py) on `cases`; null when python3
//! or PyJWT is missing or the run fails.
nlohmann::json pyjwt(const std::string& mode, const nlohmann::json& cases);

//! Whether /usr/bin/python3 can import PyJWT.
bool pyjwt_available();

}  // namespace corvanite::testing

//! Skips the current test without the Debian PyJWT.
#define CORVANITE_REQUIRE_PYJWT()                   \
  if (!::corvanite::testing::pyjwt_available())     \
  GTEST_SKIP() << "python3-jwt and python3-cryptography are not installed (scripts/install-deps installs them)"
