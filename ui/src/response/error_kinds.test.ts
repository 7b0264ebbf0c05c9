import { describe, expect, it } from "vitest";
import { errorCardText } from "./error_kinds";

describe("error card", () => {
  it("names each kind", () => {
    const cases: [string, string, string][] = [
      ["TlsError", "TLS", "TLS / Certificate Error"],
      ["NetworkError", "Error", "Could Not Send Request"],
      ["InvalidConfig", "Error", "Invalid Request"],
      ["Cancelled", "Cancelled", "Request Cancelled"],
      ["SecretVaultError", "Auth", "Keychain Error"],
      ["AuthError", "Auth", "Authentication Failed"],
      ["ScriptError", "Script", "Pre-request Script Stopped the Request"],
      ["Internal", "Error", "Engine Error"],
      ["NotFound", "Error", "Engine Error"],
    ];
    for (const [kind, badge, title] of cases) {
      const text = errorCardText(kind);
      expect([text.badge, text.title]).toEqual([badge, title]);
      expect(text.neutral).toBe(kind === "Cancelled");
    }
  });
});
