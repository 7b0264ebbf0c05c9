#pragma once
// An inbox's id is the slug of its capture URL `/wh/<id>`: at most 48 characters, given
// by the user or derived from the inbox's name.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

inline constexpr std::size_t kMaxInboxIdLength = 48;

//! The id of a name (already trimmed): letters lowered, `a`-`z`, `0`-`9` and `_` kept,
//! every run of other characters (`-` and non-ASCII ones among them) one `-`, at most
//! 48 characters, no trailing `-`; 10 random hexadecimal digits when nothing is left.
//! An id that `taken` reports in use gets the first free suffix "-2", "-3", …, the id
//! cut so that the whole stays within 48 characters.
std::string derive_inbox_id(std::string_view name, const std::function<bool(std::string_view)>& taken);

//! A slug the user gave (trimmed, not empty): InvalidConfig "The URL path must be 1 to
//! 48 characters" when longer, or "'<slug>' is not a valid URL path: …" when it holds
//! anything but `a`-`z`, `0`-`9`, `_` and `-` or begins or ends with `_` or `-`.
Status check_given_inbox_slug(std::string_view slug);

}  // namespace corvanite
