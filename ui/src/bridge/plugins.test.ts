import { afterEach, describe, expect, it, vi } from "vitest";
import { BridgeCore } from "./host";
import { ask, confirm, confirmAction, copyTextWithFallback, copyThroughPage, encodeButtons, openExternal, setPageConfirm } from "./plugins";

/** A bridge whose host answers from a function of (cmd, args). */
function fakeHost(answer: (cmd: string, args: Record<string, unknown> | undefined) => unknown) {
  const calls: Array<{ cmd: string; args?: Record<string, unknown> }> = [];
  const bridge = {
    invoke: async (cmd: string, args?: Record<string, unknown>) => {
      calls.push({ cmd, args });
      const result = answer(cmd, args);
      if (result instanceof Error) throw result;
      if (typeof result === "object" && result !== null && "reject" in result) throw (result as { reject: unknown }).reject;
      return result;
    },
    registerChannel: () => 1,
    unregisterChannel: () => {},
  };
  return { bridge, calls };
}

afterEach(() => vi.unstubAllGlobals());

describe("message dialog buttons", () => {
  it.each([
    ["YesNo", "YesNo"],
    ["OkCancel", "OkCancel"],
    [{ ok: "Delete", cancel: "Keep" }, { OkCancelCustom: ["Delete", "Keep"] }],
    [{ yes: "Save", no: "Discard", cancel: "Back" }, { YesNoCancelCustom: ["Save", "Discard", "Back"] }],
    [{ ok: "Fine" }, { OkCustom: "Fine" }],
  ])("%j is sent as %j", (given, sent) => {
    expect(encodeButtons(given as never)).toEqual(sent);
  });
});

describe("ask and confirm", () => {
  it("ask without labels uses YesNo and is true on Yes", async () => {
    const { bridge, calls } = fakeHost(() => "Yes");
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge });
    expect(await ask("Sure?", { title: "T" })).toBe(true);
    expect(calls[0]).toEqual({ cmd: "plugin:dialog|message", args: { message: "Sure?", title: "T", kind: undefined, buttons: "YesNo" } });
  });
  it("custom labels: true only when the pressed label is the ok label", async () => {
    const { bridge, calls } = fakeHost(() => "Keep");
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge });
    expect(await confirm("Delete it?", { okLabel: "Delete", cancelLabel: "Keep" })).toBe(false);
    expect(calls[0].args?.buttons).toEqual({ OkCancelCustom: ["Delete", "Keep"] });
  });
});

describe("confirmAction", () => {
  it("asks a warning dialog with the confirm label and Cancel", async () => {
    const { bridge, calls } = fakeHost(() => "Remove");
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge, confirm: () => false });
    expect(await confirmAction("Remove collection", "Remove it?", "Remove")).toBe(true);
    expect(calls[0].args).toEqual({ message: "Remove it?", title: "Remove collection", kind: "warning", buttons: { OkCancelCustom: ["Remove", "Cancel"] } });
  });
  it.each([true, false])("falls back to the page's confirm (answering %s) when the dialog is unavailable", async (answer) => {
    const { bridge } = fakeHost(() => ({ reject: "Command plugin:dialog|message is not available in this shell" }));
    const seen: string[] = [];
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge, confirm: (m: string) => (seen.push(m), answer) });
    expect(await confirmAction("Title", "The message", "Go")).toBe(answer);
    expect(seen).toEqual(["The message"]);
  });
  it("falls back without any bridge", async () => {
    vi.stubGlobal("window", { confirm: () => true });
    expect(await confirmAction("Title", "Message", "Go")).toBe(true);
  });
  it.each([true, false])("asks the page's own dialog once installed (answering %s), with title, message and label", async (answer) => {
    const { bridge } = fakeHost(() => ({ reject: "Command plugin:dialog|message not allowed by ACL" }));
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge, confirm: () => !answer });
    const seen: string[][] = [];
    setPageConfirm(async (title, text, label) => (seen.push([title, text, label]), answer));
    expect(await confirmAction("Close tabs", "1 of 2 tabs has unsaved changes. Close anyway?", "Close")).toBe(answer);
    expect(seen).toEqual([["Close tabs", "1 of 2 tabs has unsaved changes. Close anyway?", "Close"]]);
  });
});

describe("copies", () => {
  /** The web view's clipboard: what was written to it, or a refusal. */
  function pageClipboard(refuses: boolean) {
    const written: string[] = [];
    vi.stubGlobal("navigator", {
      clipboard: { writeText: async (text: string) => (refuses ? Promise.reject(new Error("denied")) : void written.push(text)) },
    });
    return written;
  }

  it.each([
    // plugin answer, page clipboard refuses, text in the page clipboard, outcome
    ["refused", false, ["a b"], "copied"],
    ["fails", false, ["a b"], "copied"],
    ["writes", false, [], "copied"],
    ["refused", true, [], "rejected"],
  ] as const)("a plugin write that %s, with a page clipboard that refuses: %s", async (plugin, pageRefuses, inPage, outcome) => {
    const answer = { refused: { reject: "Command plugin:clipboard-manager|write_text not allowed by ACL" }, fails: new Error("gone"), writes: null }[plugin];
    const { bridge, calls } = fakeHost(() => answer);
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge });
    const written = pageClipboard(pageRefuses);
    const copied = copyTextWithFallback("a b").then(
      () => "copied",
      () => "rejected",
    );
    expect(await copied).toBe(outcome);
    expect(calls).toEqual([{ cmd: "plugin:clipboard-manager|write_text", args: { text: "a b" } }]);
    expect(written).toEqual(inPage);
  });

  it("the page-only copy makes no plugin call", async () => {
    const { bridge, calls } = fakeHost(() => null);
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge });
    const written = pageClipboard(false);
    await copyThroughPage("http://127.0.0.1:1/x");
    expect(calls).toEqual([]);
    expect(written).toEqual(["http://127.0.0.1:1/x"]);
  });
});

describe("openExternal", () => {
  it.each(["file:///etc/passwd", "javascript:alert(1)", "corvanite://debug", "https://a b"])("refuses %s before calling the shell", async (url) => {
    const { bridge, calls } = fakeHost(() => null);
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge });
    await expect(openExternal(url)).rejects.toThrow("Only http and https");
    expect(calls).toHaveLength(0);
  });
  it("opens web addresses through plugin:shell|open", async () => {
    const { bridge, calls } = fakeHost(() => null);
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridge });
    await openExternal("https://example.com/docs");
    expect(calls).toEqual([{ cmd: "plugin:shell|open", args: { path: "https://example.com/docs" } }]);
  });
});

describe("BridgeCore", () => {
  it("routes replies, rejections, bytes and channel frames; unknown ids are dropped", async () => {
    const sent: string[] = [];
    const core = new BridgeCore((text) => sent.push(text));
    const ok = core.invoke("get_engine_health");
    const err = core.invoke("x", { a: 1 });
    const rej = core.invoke("nope");
    const raw = core.invoke("read_diff_text", { diffId: "d" });
    expect(sent.map((t) => JSON.parse(t))).toEqual([
      { t: "call", id: 1, cmd: "get_engine_health" },
      { t: "call", id: 2, cmd: "x", args: { a: 1 } },
      { t: "call", id: 3, cmd: "nope" },
      { t: "call", id: 4, cmd: "read_diff_text", args: { diffId: "d" } },
    ]);
    const frames: unknown[] = [];
    const ch = core.registerChannel((f) => frames.push(f));
    core.receive({ t: "ch", ch, frame: { index: 0, message: "m" } });
    core.receive({ t: "ch", ch: 999, frame: { index: 0, message: "lost" } });
    core.receive({ t: "err", id: 2, error: { kind: "NotFound", message: "m" } });
    core.receive({ t: "ok", id: 1, value: { status: "ok" } });
    core.receive({ t: "reject", id: 3, text: "Command nope not found" });
    core.receive({ t: "bytes", id: 4, b64: "AP9h" });
    core.receive({ t: "ok", id: 77, value: null });
    expect(await ok).toEqual({ status: "ok" });
    await expect(err).rejects.toEqual({ kind: "NotFound", message: "m" });
    await expect(rej).rejects.toBe("Command nope not found");
    expect(Array.from((await raw) as Uint8Array)).toEqual([0, 255, 97]);
    expect(frames).toEqual([{ index: 0, message: "m" }]);
  });
  it("a closed connection fails waiting calls as bridge failures", async () => {
    const core = new BridgeCore(() => {});
    const pending = core.invoke("get_engine_health");
    core.failAll("The connection to Corvanite was closed");
    await expect(pending).rejects.toBeInstanceOf(Error);
  });
});
