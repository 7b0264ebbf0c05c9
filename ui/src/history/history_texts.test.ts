import { describe, expect, it } from "vitest";
import { clearedMessage, clearHistoryMessage, historyCompareLabel, emptyHistoryText, offloadedNote, statsLine } from "./history_texts";

describe("history texts", () => {
  it.each([
    [1, "Delete all 1 history entry? Saved requests and collections are not affected. This cannot be undone.", "1 entry removed."],
    [5, "Delete all 5 history entries? Saved requests and collections are not affected. This cannot be undone.", "5 entries removed."],
    [12345, "Delete all 12,345 history entries? Saved requests and collections are not affected. This cannot be undone.", "12,345 entries removed."],
  ])("%i entries", (n, question, report) => {
    expect(clearHistoryMessage(n, "en-US")).toBe(question);
    expect(clearedMessage(n, "en-US")).toBe(report);
  });

  it("the statistics line shows milliseconds with two decimals and the indexed rows", () => {
    expect(statsLine({ elapsed_us: 1234, total_indexed: 5 })).toBe("1.23 ms · 5 rows");
    expect(statsLine({ elapsed_us: 0, total_indexed: 0 })).toBe("0.00 ms · 0 rows");
  });

  it("the offloaded note gives whole kilobytes and the start of the hash", () => {
    expect(offloadedNote({ offloaded_size_bytes: 300 * 1024 + 600, offloaded_sha256: "0123456789abcdef0123" })).toBe(
      "Offloaded (301 KB) · SHA256: 0123456789ab...",
    );
  });

  it("the empty note depends on the filter", () => {
    expect(emptyHistoryText("")).toBe("No history yet. Sent requests appear here.");
    expect(emptyHistoryText("users")).toBe("No history matches this filter.");
  });

  it("the comparison label keeps a URL or a time that does not parse as stored", () => {
    const at = "2026-12-17T08:00:00.000Z";
    expect(historyCompareLabel({ method: "GET", url: "https://api.example.com/v1/users?page=2#x", status_code: 200, created_at: at }, "en-US")).toBe(
      `GET api.example.com/v1/users?page=2 · 200 · ${new Date(at).toLocaleTimeString("en-US")}`,
    );
    expect(historyCompareLabel({ method: "POST", url: "not a url", status_code: 500, created_at: "yesterday" })).toBe(
      "POST not a url · 500 · yesterday",
    );
  });
});
