import { describe, expect, it } from "vitest";
import type { PastedRequest } from "../gen/commands";
import { applyPastedRequest, looksLikePastedCommand, pastedRequestToast } from "./paste_actions";
import { normaliseTab } from "./tab_defaults";

describe("URL field paste", () => {
  it("asks the engine only about command lines, fetch calls and live-protocol URLs", () => {
    const asked = [
      "curl https://h.test",
      "$ curl -X POST h.test",
      "PS C:\\Users\\me> curl.exe h.test",
      "& 'C:\\Tools\\CURL.EXE' h.test",
      "/usr/bin/http POST h.test",
      "  xh get h.test",
      "mosquitto_sub -t a",
      "const r = await fetch('https://h.test')",
      "fetch(\"x\")",
      "wss://h.test/ws",
      "MQTT://broker.test/a",
    ];
    for (const text of asked) expect(looksLikePastedCommand(text, "http"), text).toBe(true);
    const pasted = ["https://h.test/x?a=1", "curl", "curling is fun", "hello world", "", "   ", "wget h.test"];
    for (const text of pasted) expect(looksLikePastedCommand(text, "http"), text).toBe(false);
    expect(looksLikePastedCommand("wss://h.test/ws", "websocket")).toBe(false);
  });

  it("keeps the tab's id, collection, saved request, file revision and given name", () => {
    const imported = normaliseTab({ id: "tab-new", name: "h.test/x", url: "http://h.test/x", method: "POST" });
    const named = normaliseTab({ id: "t1@c1", saved_id: "t1", opened_revision: "00000000000000aa", name: "Login", collection_id: "c1" });
    const applied = applyPastedRequest(named, imported);
    expect([applied.id, applied.saved_id, applied.opened_revision, applied.collection_id, applied.name, applied.url, applied.method, applied.dirty]).toEqual([
      "t1@c1",
      "t1",
      "00000000000000aa",
      "c1",
      "Login",
      "http://h.test/x",
      "POST",
      true,
    ]);
    expect(applyPastedRequest(normaliseTab({ id: "t2", name: "Untitled Request" }), imported).name).toBe("h.test/x");
    expect(applyPastedRequest(normaliseTab({ id: "t3", name: "  " }), imported).name).toBe("h.test/x");
  });

  it("tells what the paste became", () => {
    const pasted = {
      source: "curl",
      source_label: "cURL",
      request: normaliseTab({}),
      summary: "GET http://h.test",
      warnings: ["Unknown options were ignored: --foo."],
      variables: [],
    } as PastedRequest;
    expect(pastedRequestToast(pasted, true)).toEqual({
      kind: "warning",
      title: "Imported cURL into a new tab",
      message: "GET http://h.test\nUnknown options were ignored: --foo.",
    });
    expect(pastedRequestToast({ ...pasted, warnings: [] }, false)).toEqual({
      kind: "success",
      title: "Imported cURL",
      message: "GET http://h.test",
    });
  });
});
