#pragma once
// An active environment whose variables are all secrets, for tests of what a send does
// with the secrets it uses.

#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace corvanite {
struct Storage;
}

namespace corvanite::testing {

//! Saves the active environment "Env" (id `env-1`) with one enabled secret variable per
//! pair (key, value); its values go to the storage's keychain.
Status activate_secret_environment(const Storage& storage,
                                   const std::vector<std::pair<std::string, std::string>>& secrets);

}  // namespace corvanite::testing
