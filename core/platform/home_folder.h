#pragma once
// The user's home folder, for paths typed as "~" or "~/…".

#include <optional>
#include <string>

namespace corvanite {

//! $HOME when it is an absolute path, else the home folder the user database gives; none
//! when neither names one.
std::optional<std::string> home_folder();

}  // namespace corvanite
