// Completion of the script sandbox's programming interface in the script editors: the
// assertion words after an `expect(...)` chain, the members of the sandbox's objects
// after a dotted name, and the globals after a partial identifier. The tables below are
// the whole of what is offered; an object not in them gets no completion.

import type { CompletionContext, CompletionResult } from "@codemirror/autocomplete";
import { EditorState, type Extension } from "@codemirror/state";

export interface ScriptOption {
  label: string;
  /** "method" when the detail shows a call, "property" otherwise; globals are "variable". */
  type: "method" | "property" | "variable";
  detail?: string;
}

export interface ScriptCompletion {
  /** Offset in the text before the caret where the replaced partial word starts. */
  from: number;
  options: ScriptOption[];
}

type Members = [name: string, detail: string][];

export const SCRIPT_GLOBALS: [string, string | undefined][] = [
  ["pm", "Postman-compatible API"],
  ["crypto", "Hashing, HMAC and base64, run by the engine"],
  ["CryptoJS", "CryptoJS-compatible subset"],
  ["_", "lodash subset"],
  ["console", "Shown in the Console tab"],
  ["require", "lodash, chai, crypto-js, uuid"],
  ["setTimeout", undefined],
  ["atob", undefined],
  ["btoa", undefined],
];

const SCOPE_MEMBERS: Members = [
  ["get", "get(name) – value or undefined"],
  ["set", "set(name, value)"],
  ["unset", "unset(name)"],
  ["has", "has(name)"],
  ["toObject", "toObject() – all values"],
  ["clear", "clear()"],
  ["replaceIn", "replaceIn(text) – resolve {{variables}}"],
];

const HEADER_LIST_MEMBERS: Members = [
  ["get", "get(key)"],
  ["has", "has(key, value?)"],
  ["add", "add({ key, value })"],
  ["upsert", "upsert({ key, value })"],
  ["remove", "remove(key)"],
  ["all", "all()"],
  ["toObject", "toObject()"],
  ["each", "each(fn)"],
  ["count", "count()"],
];

const LODASH_NAMES = [
  "get", "set", "has", "isEqual", "cloneDeep", "merge", "pick", "omit", "keys", "values",
  "map", "filter", "find", "each", "reduce", "some", "every", "includes", "uniq", "uniqBy",
  "sortBy", "orderBy", "groupBy", "keyBy", "countBy", "flatten", "chunk", "first", "last", "range",
  "times", "sum", "mean", "min", "max", "random", "sample", "shuffle", "isEmpty", "isString",
  "isNumber", "isArray", "isObject", "isNil", "camelCase", "snakeCase", "kebabCase", "capitalize", "trim", "padStart",
];

const pickMembers = (from: Members, names: string[]): Members => from.filter(([name]) => names.includes(name));

/** Members of each object of the sandbox, by its dotted name. */
export const SCRIPT_MEMBERS: Record<string, Members> = {
  pm: [
    ["environment", "Active environment (saved)"],
    ["variables", "All scopes; set() is local to this send"],
    ["globals", "Global variables (saved)"],
    ["collectionVariables", "Variables of this request's collection (saved)"],
    ["iterationData", "Data row (read-only)"],
    ["request", "The request (editable in pre-request scripts)"],
    ["response", "The response (post-response scripts)"],
    ["cookies", "Cookies set by the response"],
    ["test", "test(name, fn) – a named assertion"],
    ["expect", "expect(value) – Chai-style assertion"],
    ["sendRequest", "sendRequest(urlOrRequest, callback?) – returns a promise"],
    ["info", "eventName, requestName, requestId"],
    ["execution", "skipRequest()"],
  ],
  "pm.globals": SCOPE_MEMBERS,
  "pm.collectionVariables": SCOPE_MEMBERS,
  "pm.environment": [...SCOPE_MEMBERS, ["name", "Environment name"]],
  "pm.variables": SCOPE_MEMBERS.filter(([name]) => name !== "clear"),
  "pm.iterationData": pickMembers(SCOPE_MEMBERS, ["get", "has", "toObject"]),
  "pm.request.headers": HEADER_LIST_MEMBERS,
  "pm.response.headers": HEADER_LIST_MEMBERS,
  "pm.request": [
    ["url", "Url – toString(), query, getHost(), getPath()"],
    ["method", "HTTP method (settable)"],
    ["headers", "Header list – add / upsert / remove / get"],
    ["body", "Body – raw, mode, urlencoded, formdata, update()"],
    ["addHeader", "addHeader({ key, value })"],
    ["upsertHeader", "upsertHeader({ key, value })"],
    ["removeHeader", "removeHeader(key)"],
    ["addQueryParams", "addQueryParams([{ key, value }])"],
    ["removeQueryParams", "removeQueryParams(['key'])"],
  ],
  "pm.request.url": [
    ["toString", "toString()"],
    ["update", "update(url)"],
    ["query", "Query param list"],
    ["getHost", "getHost()"],
    ["getPath", "getPath()"],
    ["getQueryString", "getQueryString()"],
  ],
  "pm.request.body": [
    ["raw", "Raw text (settable)"],
    ["mode", "raw | urlencoded | formdata | graphql | none"],
    ["update", "update(textOrObject)"],
    ["urlencoded", "Field list"],
    ["formdata", "Field list"],
  ],
  "pm.response": [
    ["code", "Status code, e.g. 200"],
    ["status", "Status text, e.g. OK"],
    ["responseTime", "Milliseconds"],
    ["responseSize", "Body size in bytes"],
    ["headers", "Header list – get(name)"],
    ["cookies", "Cookie list"],
    ["json", "json() – parsed body"],
    ["text", "text() – body as text"],
    ["to", "to.have.status(200), to.be.ok, to.have.header(...)"],
  ],
  "pm.response.to": [
    ["have", "have.status / header / body / jsonBody / jsonSchema"],
    ["be", "be.ok / success / json / notFound …"],
    ["not", "negate"],
  ],
  "pm.response.to.have": [
    ["status", "status(200 | 'OK')"],
    ["header", "header(name, value?)"],
    ["body", "body(textOrObject?)"],
    ["jsonBody", "jsonBody(path?, value?)"],
    ["jsonSchema", "jsonSchema(schema)"],
    ["responseTime", "responseTime(maxMs)"],
  ],
  "pm.response.to.be": [
    ["ok", "Status 200"],
    ["success", "2xx"],
    ["json", "Valid JSON body"],
    ["clientError", "4xx"],
    ["serverError", "5xx"],
    ["notFound", "404"],
    ["unauthorized", "401"],
    ["forbidden", "403"],
    ["badRequest", "400"],
  ],
  "pm.info": [
    ["eventName", "prerequest | test"],
    ["requestName", "Request name"],
    ["requestId", "Request id"],
  ],
  "pm.execution": [["skipRequest", "skipRequest() – do not send (pre-request only)"]],
  crypto: [
    ["sha256", "sha256(text, 'hex'|'base64')"],
    ["sha512", "sha512(text, enc?)"],
    ["sha1", "sha1(text, enc?)"],
    ["md5", "md5(text, enc?)"],
    ["hmacSha256", "hmacSha256(message, key, enc?)"],
    ["hmacSha512", "hmacSha512(message, key, enc?)"],
    ["hmacSha1", "hmacSha1(message, key, enc?)"],
    ["base64", "base64(text)"],
    ["base64Decode", "base64Decode(b64)"],
    ["base64UrlEncode", "base64UrlEncode(text)"],
    ["hexEncode", "hexEncode(text)"],
    ["uuid", "uuid() – random v4"],
    ["randomHex", "randomHex(bytes)"],
  ],
  CryptoJS: [
    ["HmacSHA256", "HmacSHA256(message, key)"],
    ["HmacSHA1", "HmacSHA1(message, key)"],
    ["HmacSHA512", "HmacSHA512(message, key)"],
    ["SHA256", "SHA256(message)"],
    ["SHA1", "SHA1(message)"],
    ["SHA512", "SHA512(message)"],
    ["MD5", "MD5(message)"],
    ["enc", "Hex, Base64, Base64url, Utf8"],
  ],
  "CryptoJS.enc": [
    ["Hex", "Hex encoder"],
    ["Base64", "Base64 encoder"],
    ["Base64url", "Base64url encoder"],
    ["Utf8", "UTF-8 encoder"],
  ],
  console: [
    ["log", "log(...values)"],
    ["info", "info(...values)"],
    ["warn", "warn(...values)"],
    ["error", "error(...values)"],
    ["debug", "debug(...values)"],
  ],
  _: LODASH_NAMES.map((name) => [name, `_.${name}`]),
};

/** The words of a Chai-style chain after an `expect(...)` call. */
export const ASSERTION_WORDS: Members = [
  ["to", "chain"],
  ["be", "chain"],
  ["have", "chain"],
  ["not", "negate"],
  ["deep", "deep equality"],
  ["equal", "equal(value)"],
  ["eql", "eql(value) – deep equal"],
  ["include", "include(value)"],
  ["property", "property(name, value?)"],
  ["a", "a('string' | 'number' | 'object' | 'array' …)"],
  ["an", "an('object')"],
  ["lengthOf", "lengthOf(n)"],
  ["above", "above(n)"],
  ["below", "below(n)"],
  ["oneOf", "oneOf([...])"],
  ["match", "match(/regex/)"],
  ["keys", "keys(...)"],
  ["members", "members([...])"],
  ["ok", "truthy"],
  ["true", "=== true"],
  ["false", "=== false"],
  ["null", "=== null"],
  ["undefined", "=== undefined"],
  ["empty", "empty string / array / object"],
  ["exist", "not null / undefined"],
];

/** The end of the text before the caret that completion looks at: letters, digits, "_",
 *  "$", ".", parentheses, quotes, blanks and commas. */
const CONTEXT_TAIL = /[\w$.()'"`, \t]*$/;
const EXPECT_CHAIN = /expect\(.*\)(?:\.[A-Za-z_$][\w$]*)*\.([\w$]*)$/;
/** A dotted name not reached through a call or an index (hence the look-behind). */
const MEMBER_ACCESS = /(?<![\w$.)\]])([A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*)\.([\w$]*)$/;
const PARTIAL_IDENTIFIER = /(?<![\w$.])[A-Za-z_$][\w$]*$/;

const asMembers = (members: Members): ScriptOption[] =>
  members.map(([label, detail]) => ({ label, type: detail.includes("(") ? "method" : "property", detail }));

const startingWith = (options: ScriptOption[], partial: string): ScriptOption[] => {
  const typed = partial.toLowerCase();
  return options.filter((o) => o.label.toLowerCase().startsWith(typed));
};

/** What to offer for `before`, the line's text up to the caret; `explicit` is a request
 *  by key (Ctrl-Space). Null when nothing is offered. The options are those whose label
 *  starts with the typed partial word, ignoring case. */
export function scriptCompletionsFor(before: string, explicit: boolean): ScriptCompletion | null {
  const tail = CONTEXT_TAIL.exec(before)![0];
  const offset = before.length - tail.length;
  const offer = (partial: string, options: ScriptOption[]): ScriptCompletion | null => {
    const matching = startingWith(options, partial);
    return matching.length ? { from: before.length - partial.length, options: matching } : null;
  };
  const chain = EXPECT_CHAIN.exec(tail);
  if (chain) return offer(chain[1], asMembers(ASSERTION_WORDS));
  const member = MEMBER_ACCESS.exec(tail);
  if (member && (member.index > 0 || offset === 0 || !/[\w$)\]]$/.test(before.slice(0, offset)))) {
    const members = SCRIPT_MEMBERS[member[1]];
    return members ? offer(member[2], asMembers(members)) : null;
  }
  if (/[\w$]\.[\w$]*$|\.$/.test(tail)) return null;
  const globals: ScriptOption[] = SCRIPT_GLOBALS.map(([label, detail]) => ({ label, type: "variable", ...(detail ? { detail } : {}) }));
  const partial = PARTIAL_IDENTIFIER.exec(tail);
  if (partial) return offer(partial[0], globals);
  if (explicit && !/[\w$]$/.test(before)) return { from: before.length, options: globals };
  return null;
}

/** The completion source over an editor: the line up to the caret decides. */
export function scriptCompletionSource(context: CompletionContext): CompletionResult | null {
  const line = context.state.doc.lineAt(context.pos);
  const before = context.state.sliceDoc(line.from, context.pos);
  const found = scriptCompletionsFor(before, context.explicit);
  if (!found) return null;
  // Filtered here by prefix; the source runs again on every keystroke.
  return { from: line.from + found.from, options: found.options, filter: false };
}

/** The extension that adds the script completions to a code editor. */
export function scriptCompletions(): Extension {
  return EditorState.languageData.of(() => [{ autocomplete: scriptCompletionSource }]);
}
