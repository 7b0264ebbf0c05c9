#pragma once
// An active environment whose variables are all secrets, for tests of what a send does
// with the secrets it uses.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"

namespace corvanite {
struct Storage;
}

namespace corvanite::testing {

//! Saves the active environment "Env" (id `env-1`) with one enabled secret variable per
//! pair (key, value); its values go to the storage's keychain.
Status activate_secret_environment(const Storage& storage,
                                   const std::vector<std::pair<std::string, std::string>>& secrets);

//! Success when `text` holds none of `secrets` whole, nor 12 characters in a row of one
//! (a secret cut where a text was cut is still a secret in the clear).
::testing::AssertionResult holds_no_secret(const std::string& text, const std::vector<std::string>& secrets);

}  // namespace corvanite::testing
