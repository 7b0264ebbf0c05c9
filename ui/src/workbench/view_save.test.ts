import { describe, expect, it, vi } from "vitest";
import { registerViewSaveHandler, saveFromShortcut } from "./save_actions";
import { setShellState } from "./shell_store";

describe("Ctrl+S outside the request view", () => {
  it("calls the registered view's save; an old unregister leaves a newer handler in place", () => {
    setShellState("mainViewMode", "environment");
    const first = vi.fn();
    const second = vi.fn();
    const dropFirst = registerViewSaveHandler(first);
    saveFromShortcut();
    expect(first).toHaveBeenCalledTimes(1);
    const dropSecond = registerViewSaveHandler(second);
    dropFirst();
    saveFromShortcut();
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).toHaveBeenCalledTimes(1);
    dropSecond();
    saveFromShortcut();
    expect(second).toHaveBeenCalledTimes(1);
  });
});
