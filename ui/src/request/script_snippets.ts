// The ready-made snippets of the Scripts section, per script, and the editors' placeholders.

export interface ScriptSnippet {
  label: string;
  text: string;
}

export type ScriptKind = "pre" | "test";

export const PRE_REQUEST_SNIPPETS: ScriptSnippet[] = [
  { label: "Set a variable (this send)", text: 'pm.variables.set("name", "value");' },
  { label: "Set an environment variable", text: 'pm.environment.set("name", "value");' },
  { label: "Get an environment variable", text: 'const value = pm.environment.get("name");' },
  { label: "Set a global variable", text: 'pm.globals.set("name", "value");' },
  { label: "Set a collection variable", text: 'pm.collectionVariables.set("name", "value");' },
  {
    label: "HMAC-SHA256 signature",
    text: [
      'const signature = crypto.hmacSha256(pm.request.body.raw, pm.environment.get("secret") || "your-secret-key");',
      'pm.variables.set("signature", signature);',
    ].join("\n"),
  },
  {
    label: "Timestamp + nonce",
    text: ['pm.variables.set("timestamp", String(Math.floor(Date.now() / 1000)));', 'pm.variables.set("nonce", crypto.uuid());'].join("\n"),
  },
  { label: "Add / replace a header", text: 'pm.request.headers.upsert({ key: "X-Request-Id", value: crypto.uuid() });' },
  {
    label: "Fetch a token (pm.sendRequest)",
    text: [
      "const tokenResponse = await pm.sendRequest({",
      '  url: pm.variables.replaceIn("{{base_url}}/oauth/token"),',
      '  method: "POST",',
      '  header: [{ key: "Content-Type", value: "application/json" }],',
      '  body: { mode: "raw", raw: JSON.stringify({ client_id: "your-client-id", client_secret: "your-client-secret" }) },',
      "});",
      'pm.variables.set("access_token", tokenResponse.json().access_token);',
    ].join("\n"),
  },
  { label: "Log to the console", text: 'console.log("URL:", pm.request.url.toString());' },
];

/** A `pm.test` block: the name, an arrow function, the body lines indented. */
const testBlock = (name: string, ...body: string[]) => [`pm.test("${name}", () => {`, ...body.map((l) => `  ${l}`), "});"].join("\n");

export const TEST_SNIPPETS: ScriptSnippet[] = [
  { label: "Status code is 200", text: testBlock("Status code is 200", "pm.response.to.have.status(200);") },
  {
    label: "Response time below 500 ms",
    text: testBlock("Response time is below 500 ms", "pm.expect(pm.response.responseTime).to.be.below(500);"),
  },
  { label: "Body contains a string", text: testBlock("Body contains a string", 'pm.expect(pm.response.text()).to.include("string_you_want");') },
  { label: "Check a JSON value", text: testBlock("JSON value check", "const data = pm.response.json();", "pm.expect(data.id).to.eql(1);") },
  {
    label: "Content-Type header is present",
    text: testBlock("Content-Type header is present", 'pm.response.to.have.header("Content-Type");'),
  },
  { label: "Response is valid JSON", text: 'pm.test("Response is JSON", () => pm.response.to.be.json);' },
  {
    label: "Validate a JSON schema",
    text: testBlock(
      "Matches the schema",
      "const schema = {",
      '  type: "object",',
      '  required: ["id"],',
      '  properties: { id: { type: "integer" } },',
      "};",
      "pm.response.to.have.jsonSchema(schema);",
    ),
  },
  {
    label: "Save a value to the environment",
    text: ["const token = pm.response.json().token;", 'pm.environment.set("token", token);'].join("\n"),
  },
  { label: "Log the response", text: "console.log(pm.response.code, pm.response.json());" },
];

export const SCRIPT_PLACEHOLDERS: Record<ScriptKind, string> = {
  pre: [
    "// Runs before the request is sent. Examples:",
    '// pm.variables.set("signature", crypto.hmacSha256(pm.request.body.raw, pm.environment.get("secret")));',
    '// pm.request.headers.upsert({ key: "X-Trace", value: crypto.uuid() });',
  ].join("\n"),
  test: [
    "// Runs after the response arrives. Example:",
    '// pm.test("Status code is 200", () => {',
    "//   pm.response.to.have.status(200);",
    "// });",
  ].join("\n"),
};
