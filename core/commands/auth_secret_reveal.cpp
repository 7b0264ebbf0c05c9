#include "core/commands/auth_secret_reveal.h"

#include "core/auth/reveal_secret.h"
#include "core/context/send_context.h"
#include "core/pipeline/inheritance.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"

namespace corvanite::pipeline {

Result<std::string> reveal_tab_auth_secret(const SendContext& engine, std::string_view value,
                                           const std::optional<RequestTabState>& tab) {
  if (!tab || !engine.collections) return reveal_auth_secret(engine.storage.vault, value);
  const SecretOwner owner = tab_secret_owner(*share_collection_list(*engine.collections), *tab);
  return reveal_auth_secret(engine.storage.vault, value, &owner);
}

}  // namespace corvanite::pipeline
