#pragma once
// Entries the keychain holds that record no owner were stored by a version before owners
// were recorded, and no owner reads them (secret_vault.h). At the first start after the
// upgrade, once, each is copied to an entry of the owner this data folder knew then:
// - a collection secret to the collection the last version's table of owners names it for
//   (`keychain_owners`, kept by the migrations until this has read it), else to the one
//   collection of this data folder whose listing names it (none where two do);
// - any other to this data folder.
// A copy records no file: the file that keeps its owner reads it, and takes it at its next
// write. An owner that has an entry of the id already keeps it. The entry that records no
// owner stays as it is (another data folder on the keychain may take its own copy of it),
// and no collection or data folder added later takes it. A database made new has nothing
// to adopt (migrations.cpp).

#include <cstddef>

#include "core/error.h"
#include "core/storage/storage.h"

namespace corvanite {

//! Start-up, once the collections are listed: the copies above, when the database says they
//! are still to make; then the database says they are made (with the table of owners gone).
//! A keychain that cannot be listed or written leaves it all for the next start; so does a
//! database that does not take the end (the copies made stay, and are not made twice).
//! Returns how many entries were copied.
Result<std::size_t> adopt_entries_without_owner(const Storage& storage);

}  // namespace corvanite
