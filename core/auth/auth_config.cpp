/*
 * Lists, for each authentication record, which text key belongs to which member, and answers name
 * lookups from those lists. Each describe_record overload returns one constant table, picked by
 * the type of its empty tag argument. The two field lookups at the end search these same tables,
 * so a key is added in one place, and the two variant lookups hand enum names to the reader.
 * Nothing here changes at run time, so the calls may come in any order.
 */
#include "core/auth/auth_config.h"

namespace corvanite {

using reader::field;

// Both objects are static constexpr: they are built at compile time and the returned reference
// stays valid for the whole run. The other overloads follow the same pattern.
const reader::RecordSpec<BasicAuth>& describe_record(reader::tag<BasicAuth>) {
  static constexpr std::array kFields{
      field<&BasicAuth::username>("username"),
      field<&BasicAuth::password>("password"),
  };
  static constexpr reader::RecordSpec<BasicAuth> kSpec{"BasicAuth", kFields};
  return kSpec;
}

const reader::RecordSpec<BearerAuth>& describe_record(reader::tag<BearerAuth>) {
  // The array type is deduced, so every field<> entry must have the same type whatever the type of
  // its member. A new member needs its own line here, since nothing derives the list from the
  // struct.
  static constexpr std::array kFields{
      field<&BearerAuth::token>("token"),
      field<&BearerAuth::prefix>("prefix"),
  };
  static constexpr reader::RecordSpec<BearerAuth> kSpec{"BearerAuth", kFields};
  return kSpec;
}

const reader::RecordSpec<ApiKeyAuth>& describe_record(reader::tag<ApiKeyAuth>) {
  // The quoted key is separate from the member name. Renaming a member leaves the text key as it
  // was, while editing the string changes which key is matched.
  static constexpr std::array kFields{
      field<&ApiKeyAuth::key>("key"),
      field<&ApiKeyAuth::value>("value"),
      field<&ApiKeyAuth::location>("location"),
  };
  static constexpr reader::RecordSpec<ApiKeyAuth> kSpec{"ApiKeyAuth", kFields};
  return kSpec;
}

const reader::RecordSpec<DigestAuth>& describe_record(reader::tag<DigestAuth>) {
  static constexpr std::array kFields{
      field<&DigestAuth::username>("username"),
      field<&DigestAuth::password>("password"),
  };
  static constexpr reader::RecordSpec<DigestAuth> kSpec{"DigestAuth", kFields};
  return kSpec;
}

// The table only pairs keys with members. It doesn't tie placement to header_prefix or
// query_param, so any such rule has to be applied by the code that uses the record.
const reader::RecordSpec<JwtAuth>& describe_record(reader::tag<JwtAuth>) {
  static constexpr std::array kFields{
      field<&JwtAuth::algorithm>("algorithm"),
      field<&JwtAuth::secret>("secret"),
      field<&JwtAuth::secret_base64>("secret_base64"),
      field<&JwtAuth::payload>("payload"),
      field<&JwtAuth::extra_headers>("extra_headers"),
      field<&JwtAuth::auto_iat>("auto_iat"),
      field<&JwtAuth::expires_in_secs>("expires_in_secs"),
      field<&JwtAuth::placement>("placement"),
      field<&JwtAuth::header_prefix>("header_prefix"),
      field<&JwtAuth::query_param>("query_param"),
  };
  static constexpr reader::RecordSpec<JwtAuth> kSpec{"JwtAuth", kFields};
  return kSpec;
}

const reader::RecordSpec<AwsSigV4Auth>& describe_record(reader::tag<AwsSigV4Auth>) {
  static constexpr std::array kFields{
      field<&AwsSigV4Auth::access_key>("access_key"),
      field<&AwsSigV4Auth::secret_key>("secret_key"),
      field<&AwsSigV4Auth::session_token>("session_token"),
      field<&AwsSigV4Auth::region>("region"),
      field<&AwsSigV4Auth::service>("service"),
  };
  static constexpr reader::RecordSpec<AwsSigV4Auth> kSpec{"AwsSigV4Auth", kFields};
  return kSpec;
}

// Settings for the different grants sit side by side in one flat record, so the table lists them
// all whatever grant_type holds.
const reader::RecordSpec<OAuth2Auth>& describe_record(reader::tag<OAuth2Auth>) {
  using O = OAuth2Auth;
  static constexpr std::array kFields{
      field<&O::grant_type>("grant_type"),
      field<&O::auth_url>("auth_url"),
      field<&O::token_url>("token_url"),
      field<&O::client_id>("client_id"),
      field<&O::client_secret>("client_secret"),
      field<&O::scope>("scope"),
      field<&O::redirect_uri>("redirect_uri"),
      field<&O::use_pkce>("use_pkce"),
      field<&O::pkce_method>("pkce_method"),
      field<&O::username>("username"),
      field<&O::password>("password"),
      field<&O::audience>("audience"),
      field<&O::client_auth>("client_auth"),
      field<&O::header_prefix>("header_prefix"),
      field<&O::auto_refresh>("auto_refresh"),
  };
  static constexpr reader::RecordSpec<OAuth2Auth> kSpec{"OAuth2Auth", kFields};
  return kSpec;
}

// The type key stands beside one entry per scheme, and this table doesn't check that the entry
// filled in is the one type names.
const reader::RecordSpec<AuthConfig>& describe_record(reader::tag<AuthConfig>) {
  static constexpr std::array kFields{
      field<&AuthConfig::type>("type"),
      field<&AuthConfig::basic>("basic"),
      field<&AuthConfig::bearer>("bearer"),
      field<&AuthConfig::api_key>("api_key"),
      field<&AuthConfig::digest>("digest"),
      field<&AuthConfig::jwt>("jwt"),
      field<&AuthConfig::aws>("aws"),
      field<&AuthConfig::oauth2>("oauth2"),
  };
  static constexpr reader::RecordSpec<AuthConfig> kSpec{"AuthConfig", kFields};
  return kSpec;
}

// Searches the table that describes AuthConfig, so the result follows the order and spelling of
// the entries above.
std::size_t match_auth_config_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<AuthConfig>{}), key);
}

std::size_t oauth2_auth_field_index(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<OAuth2Auth>{}), key);
}

// The Result is passed on unchanged, so a caller has to check it before using the enum value.
Result<AuthType> match_auth_type_variant(std::string_view name) { return reader::variant_of<AuthType>(name); }

Result<OAuth2GrantType> match_oauth2_grant_type_variant(std::string_view name) {
  return reader::variant_of<OAuth2GrantType>(name);
}

}  // namespace corvanite
