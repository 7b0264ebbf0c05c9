import { describe, expect, it } from "vitest";
import { expiryPill } from "./expiry";

describe("certificate expiry pill", () => {
  it("by status", () => {
    expect(expiryPill({ expiry_status: "expired", days_until_expiry: -3 })).toEqual(["EXPIRED 3d ago", "rose"]);
    expect(expiryPill({ expiry_status: "not_yet_valid", days_until_expiry: 40 })).toEqual(["NOT YET VALID", "rose"]);
    expect(expiryPill({ expiry_status: "expiring_soon", days_until_expiry: 9 })).toEqual(["Expires in 9d", "yellow"]);
    expect(expiryPill({ expiry_status: "valid", days_until_expiry: 200 })).toEqual(["200 days left", "lime"]);
  });
});
