#pragma once
// The credentials of a captured request, as a request draft carries them: never as plain
// header rows, but in the tab's auth, whose secret fields go to the keychain when the
// request is saved and are masked in its history. The first Authorization header becomes
// Basic Auth (when its user and password give back the very same header) or a Bearer
// Token (with the scheme word as written as its prefix); any other scheme becomes an API
// key header named Authorization holding the value whole. A Cookie header (several are
// joined with "; ") becomes an API key header named Cookie while the auth is free; next
// to an Authorization header it is left out. Each of these is said in a note.

#include <string>
#include <vector>

#include "core/models/request_tab.h"
#include "core/models/rows.h"

namespace corvanite {

//! Takes every Authorization and Cookie row out of `tab.headers` and puts the credentials
//! into `tab.auth` as above; `captured` is the stored header rows (before hop-by-hop
//! headers were dropped), for the note about a Proxy-Authorization header, which a draft
//! never carries. The notes, in the order: Authorization, Cookie, Proxy-Authorization.
std::vector<std::string> move_captured_credentials(RequestTabState& tab, const std::vector<KeyValueRow>& captured);

}  // namespace corvanite
