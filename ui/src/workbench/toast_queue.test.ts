import { describe, expect, it } from "vitest";
import { pushToast, toastDuration, type Toast } from "./toast_queue";

const t = (id: string, title = id, kind: Toast["kind"] = "info"): Toast => ({ id, kind, title, message: "m" });

describe("toast queue", () => {
  it("two identical toasts leave one", () => {
    const q = pushToast(pushToast([], t("1", "Same", "error")), t("2", "Same", "error"));
    expect(q.map((x) => x.id)).toEqual(["2"]);
  });
  it("a fifth toast drops the oldest", () => {
    let q: Toast[] = [];
    for (const id of ["1", "2", "3", "4", "5"]) q = pushToast(q, t(id));
    expect(q.map((x) => x.id)).toEqual(["2", "3", "4", "5"]);
  });
  it("display times by kind", () => {
    expect(toastDuration({ kind: "success" })).toBe(4000);
    expect(toastDuration({ kind: "warning" })).toBe(6000);
    expect(toastDuration({ kind: "error" })).toBe(8000);
    expect(toastDuration({ kind: "error", durationMs: 100 })).toBe(100);
  });
});
