// How the error card presents each error kind of a send.

export interface ErrorCardText {
  badge: string;
  title: string;
  /** Neutral badge colour (a user's cancel), else red. */
  neutral: boolean;
  hint?: "tls" | "script";
}

export function errorCardText(kind: string): ErrorCardText {
  switch (kind) {
    case "TlsError": return { badge: "TLS", title: "TLS / Certificate Error", neutral: false, hint: "tls" };
    case "NetworkError": return { badge: "Error", title: "Could Not Send Request", neutral: false };
    case "InvalidConfig": return { badge: "Error", title: "Invalid Request", neutral: false };
    case "Cancelled": return { badge: "Cancelled", title: "Request Cancelled", neutral: true };
    case "SecretVaultError": return { badge: "Auth", title: "Keychain Error", neutral: false };
    case "AuthError": return { badge: "Auth", title: "Authentication Failed", neutral: false };
    case "ScriptError":
      return { badge: "Script", title: "Pre-request Script Stopped the Request", neutral: false, hint: "script" };
    default: return { badge: "Error", title: "Engine Error", neutral: false };
  }
}
