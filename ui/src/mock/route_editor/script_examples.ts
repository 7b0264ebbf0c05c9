// The route script's examples, in menu order, and what choosing one does to the script.

export const SCRIPT_EXAMPLES: readonly { title: string; text: string }[] = [
  {
    title: "Pick a response from a JSON field",
    text: [
      '// POST /login: active users get "Success", everyone else "Unauthorized"',
      "if (req.json && req.json.active === true) {",
      '  return respond("Success");',
      "}",
      'return respond("Unauthorized");',
    ].join("\n"),
  },
  {
    title: "Compare a path variable",
    text: [
      "// /cardProduct/:id: ids above 100 do not exist",
      "if (Number(req.params.id) > 100) {",
      "  return 404; // the route's 404 response (or an empty 404)",
      "}",
    ].join("\n"),
  },
  {
    title: "Build the response in the script",
    text: [
      "respond({",
      "  status: 201,",
      '  headers: { "X-Request-Id": req.header("x-request-id") || "none" },',
      "  body: { id: Date.now(), received: req.json, page: Number(req.query.page || 1) },",
      "});",
    ].join("\n"),
  },
  {
    title: "Save data for other mock servers",
    text: [
      "// Every mock server can read it: {{state.lastCard.id}} in a response,",
      '// a "Shared state" rule, or state.get("lastCard") in another script.',
      'state.set("lastCard", req.json);',
      'vars.total = state.inc("cardsCreated"); // {{vars.total}} in this route\'s response',
    ].join("\n"),
  },
  {
    title: "Answer with saved data",
    text: [
      'const card = state.get("lastCard");',
      "if (!card) {",
      '  return respond({ status: 404, body: { error: "Create a card first" } });',
      "}",
      "vars.cardId = card.id; // {{vars.cardId}} in the response body",
    ].join("\n"),
  },
  {
    title: "Log the request (Call log)",
    text: ['console.log("params", req.params, "query", req.query);', 'console.log("body", req.json);'].join("\n"),
  },
];

/** A blank script becomes the example and a line break; otherwise null: insert it at the cursor. */
export function scriptFromExample(script: string, example: string): string | null {
  return script.trim() ? null : `${example}\n`;
}

/** The "Insert variable" entries of a response body for a path with these variables. */
export function bodyVariables(pathVariableNames: readonly string[]): string[] {
  return [
    ...pathVariableNames.map((name) => `{{request.path.${name}}}`),
    "{{request.query.page}}",
    "{{request.header.authorization}}",
    "{{request.json.name}}",
    "{{request.method}}",
    "{{vars.name}}",
    "{{state.key}}",
    "{{$uuid}}",
    "{{$timestamp}}",
    "{{$isoTimestamp}}",
    "{{$randomInt}}",
  ];
}
