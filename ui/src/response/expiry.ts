// The expiry pill of a certificate card.

import type { BadgeColour } from "../workbench/pills";

export function expiryPill(cert: { expiry_status: string; days_until_expiry: number }): [string, BadgeColour] {
  switch (cert.expiry_status) {
    case "expired": return [`EXPIRED ${Math.abs(cert.days_until_expiry)}d ago`, "rose"];
    case "not_yet_valid": return ["NOT YET VALID", "rose"];
    case "expiring_soon": return [`Expires in ${cert.days_until_expiry}d`, "yellow"];
    default: return [`${cert.days_until_expiry} days left`, "lime"];
  }
}
