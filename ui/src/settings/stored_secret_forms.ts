// The forms a keychain reference takes in stored network settings: a whole value (the
// client-certificate passphrase), or a proxy URL's password, which the engine stores as the
// reference percent-encoded in the URL. The password is found in the raw text by the
// engine's rule, so a URL that does not parse reads the same here and there.

import { isKeychainReference } from "../auth/auth_rules";

/** The network fields that hold secrets, as every form of the settings carries them. */
export interface NetworkSecretFields {
  proxy_url?: string | null;
  client_cert_passphrase?: string | null;
}

/** [begin, end) of the password in the raw text: between "user:" and "@". */
function passwordSpan(url: string): [number, number] | null {
  const scheme = url.indexOf("://");
  const start = scheme < 0 ? 0 : scheme + 3;
  const rest = url.slice(start).search(/[/?#]/);
  const authorityEnd = rest < 0 ? url.length : start + rest;
  const at = url.lastIndexOf("@", authorityEnd - 1);
  if (at < start) return null;
  const colon = url.indexOf(":", start);
  if (colon < 0 || colon > at) return null;
  return [colon + 1, at];
}

/** Percent-decoding that never throws: a "%" not followed by two hex digits stays. */
function percentDecode(text: string): string {
  const bytes: number[] = [];
  const encoder = new TextEncoder();
  for (let i = 0; i < text.length; i++) {
    const hex = text.slice(i + 1, i + 3);
    if (text[i] === "%" && /^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      const code = text.codePointAt(i) ?? 0;
      if (code > 0xffff) i++;
      bytes.push(...encoder.encode(String.fromCodePoint(code)));
    }
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

/** The keychain reference a URL's password is ("$keychain:netproxy:…"), else null. */
export function proxyUrlPasswordReference(url: string | null | undefined): string | null {
  if (typeof url !== "string") return null;
  const span = passwordSpan(url);
  if (!span || span[0] === span[1]) return null;
  const password = percentDecode(url.slice(span[0], span[1]));
  return isKeychainReference(password) ? password : null;
}

/** Whether a stored value holds a keychain reference in any of its forms. */
export function holdsKeychainReference(value: string | null | undefined): boolean {
  return isKeychainReference(value) || proxyUrlPasswordReference(value) !== null;
}

/** The URL without its password ("http://alice@127.0.0.1:8888"; with no user name, without
 *  the user information at all), for a new password to be typed into. */
export function urlWithoutPassword(url: string): string {
  const span = passwordSpan(url);
  if (!span) return url;
  const [begin, at] = span;
  const userStart = url.indexOf("://") < 0 ? 0 : url.indexOf("://") + 3;
  const user = url.slice(userStart, begin - 1);
  return user ? `${url.slice(0, begin - 1)}${url.slice(at)}` : `${url.slice(0, userStart)}${url.slice(at + 1)}`;
}

/** Network fields ("proxy_url", "client_cert_passphrase") the engine marked as naming
 *  another owner's secret in the stored settings, kept only while the form still shows the
 *  stored value: a copy of inherited settings, or a value typed since, is not the marked one. */
export function markedFieldsStillStored(
  fields: readonly string[],
  shown: NetworkSecretFields,
  stored: NetworkSecretFields | null | undefined,
): string[] {
  if (!stored) return [];
  return fields.filter((field) => (field === "proxy_url" || field === "client_cert_passphrase") && shown[field] === stored[field]);
}
