import { describe, expect, it } from "vitest";
import type { AuthConfig, CollectionSummary } from "../gen/commands";
import { collectionFromReply } from "../collections/collection_store";
import { authDefaults, authWithDefaults } from "./tab_defaults";

// What the engine writes: sections at their defaults are left out.
const compact = (value: object) => value as unknown as AuthConfig;

describe("auth sections filled on arrival", () => {
  it("a compact auth becomes whole, typed sections kept", () => {
    const auth = authWithDefaults(compact({ type: "none", basic: { username: "ann", password: "" } }));
    expect(auth).toEqual({ ...authDefaults("none"), basic: { username: "ann", password: "" } });
    expect(auth.digest).toEqual({ username: "", password: "" });
    expect(auth.oauth2.auto_refresh).toBe(true);
  });

  it("absent type, absent section fields and a missing auth take their defaults", () => {
    expect(authWithDefaults(compact({ bearer: { token: "t" } })).bearer).toEqual({ token: "t", prefix: "Bearer" });
    expect(authWithDefaults(compact({})).type).toBe("inherit");
    expect(authWithDefaults(undefined)).toEqual(authDefaults());
    expect(authWithDefaults(null)).toEqual(authDefaults());
  });

  it("a collection reply gets every auth whole; null stays null", () => {
    const reply = {
      id: "col-1",
      workspace_id: "ws-default",
      name: "API",
      directory_path: "/tmp/api",
      format: "yaml",
      network: null,
      auth: compact({ type: "aws_sigv4", aws: { access_key: "AK", secret_key: "$keychain:auth:c:aws.secret_key" } }),
      folders: [
        { id: "folder-a", name: "a", relative_path: "a", network: null, auth: null },
        { id: "folder-b", name: "b", relative_path: "b", network: null, auth: compact({ type: "digest" }) },
      ],
      requests: [{ id: "req-1", auth: compact({ type: "inherit" }) }],
    } as unknown as CollectionSummary;
    const whole = collectionFromReply(reply);
    expect(whole.auth?.aws).toEqual({
      access_key: "AK",
      secret_key: "$keychain:auth:c:aws.secret_key",
      session_token: "",
      region: "",
      service: "",
    });
    expect(whole.auth?.jwt.header_prefix).toBe("Bearer");
    expect(whole.folders[0].auth).toBeNull();
    expect(whole.folders[1].auth).toEqual(authDefaults("digest"));
    expect(whole.requests[0].auth).toEqual(authDefaults("inherit"));
  });
});
