#pragma once
// Settings documents read on every send (the globals, a collection's variables, the
// global network settings), kept parsed between writes of the settings table: the text's
// read is kept already (stored_read_cache.h), and so is what a parse made of it, so a send
// neither reads nor parses a document that has not changed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "core/error.h"
#include "core/storage/storage.h"

namespace corvanite {

//! What `parse` made of a key's text (null when the key was never written), kept under
//! the key and `parser` (which names the parse) until the table changes. A failed parse
//! is returned and not kept.
Result<std::shared_ptr<const void>> read_setting_parsed(
    const Storage& storage, std::string_view key, std::string_view parser,
    const std::function<Result<std::shared_ptr<const void>>(std::string_view)>& parse);

//! read_setting (settings.h), its parse kept: one per call site (the type of `parse`
//! names it). A document that cannot be read is SerializationError "Setting '<key>': <why>".
template <class T, class Parse>
Result<std::optional<T>> read_setting_kept(const Storage& storage, std::string_view key, Parse&& parse) {
  auto kept = CORV_TRY(read_setting_parsed(
      storage, key, typeid(std::decay_t<Parse>).name(),
      [&](std::string_view text) -> Result<std::shared_ptr<const void>> {
        Result<T> parsed = parse(text);
        if (!parsed) {
          return make_error(CoreErrorKind::SerializationError,
                            "Setting '" + std::string(key) + "': " + parsed.error().message);
        }
        return std::make_shared<const T>(std::move(*parsed));
      }));
  if (!kept) return std::optional<T>{};
  return std::optional<T>(*static_cast<const T*>(kept.get()));
}

}  // namespace corvanite
