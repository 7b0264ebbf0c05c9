#pragma once
// AWS Signature Version 4 (AWS4-HMAC-SHA256) for a request about to be sent: the section
// checked, the headers it replaces removed, `host` and the `x-amz-*` headers signed, and
// the signature headers appended. S3 gets its own form (path encoded once and not
// normalised, `x-amz-content-sha256` sent); every other service the general form.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/auth_config.h"
#include "core/error.h"

namespace corvanite::auth {

//! Request headers as (name, value) texts, names lower-case, in order.
using SigV4Headers = std::vector<std::pair<std::string, std::string>>;

//! Where the signing time comes from: the system clock, or a fixed time in tests.
using SigV4Clock = std::function<std::chrono::system_clock::time_point()>;

//! Signs the request: `url` without its fragment, `host` as "host" or "host:port" (port
//! only when not the scheme's default). On success `headers` holds the signed list and the
//! note "Signed with AWS4-HMAC-SHA256 for <service> / <region>[ (with session token)]"
//! comes back; failures are InvalidConfig "AWS Signature: …". The checks of the keys,
//! region and service come before `headers` is touched.
Result<std::string> sign_aws_sigv4(const AwsSigV4Auth& aws, std::string_view method, std::string_view url,
                                   std::string_view host, SigV4Headers& headers, std::string_view body,
                                   const SigV4Clock& clock = &std::chrono::system_clock::now);

}  // namespace corvanite::auth
