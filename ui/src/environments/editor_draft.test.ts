import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import type { EnvironmentDetail } from "../gen/commands";
import { createEditorDraft, isUnreadable } from "./editor_draft";
import { unreadableSecretIds } from "./environment_texts";

const LISTED_SLOT = "$keychain:env:env-1:sd#0123456789abcdef";

function environment(unreadable: string[] | undefined): EnvironmentDetail {
  const env: EnvironmentDetail = {
    id: "env-1",
    workspace_id: "ws-default",
    name: "Env",
    is_active: true,
    variables: [
      { id: "v-sd", key: "sd", value: "", storage_value: LISTED_SLOT, is_secret: true, enabled: true, description: "" },
      { id: "v-p", key: "p", value: "one", storage_value: "one", is_secret: false, enabled: true, description: "" },
    ],
    updated_at: "2026-01-01T00:00:00+00:00",
    color: null,
    unreadable_secrets: unreadable ?? [],
  };
  // The engine leaves the list out when every secret read.
  if (unreadable === undefined) delete (env as Partial<EnvironmentDetail>).unreadable_secrets;
  return env;
}

function withDraft(env: EnvironmentDetail, body: (api: ReturnType<typeof createEditorDraft>) => void) {
  createRoot((dispose) => {
    body(createEditorDraft(() => env));
    dispose();
  });
}

const sd = (api: ReturnType<typeof createEditorDraft>) => api.draft.variables.find((v) => v.id === "v-sd")!;

describe("a secret the keychain could not read", () => {
  it("is known by the ids the engine lists, none when it leaves the list out", () => {
    expect(unreadableSecretIds(environment(["v-sd"]))).toEqual(["v-sd"]);
    expect(unreadableSecretIds(environment(undefined))).toEqual([]);
    expect(unreadableSecretIds(undefined)).toEqual([]);
  });

  it("goes back under the slot it was listed with while its value stays empty", () => {
    withDraft(environment(["v-sd"]), (api) => {
      expect(isUnreadable(api.draft, "v-sd")).toBe(true);
      expect(isUnreadable(api.draft, "v-p")).toBe(false);
      api.setVariable("v-sd", "description", "kept");
      expect(sd(api).storage_value).toBe(LISTED_SLOT);
      api.setVariable("v-p", "value", "two");
      expect(sd(api).storage_value).toBe(LISTED_SLOT);
    });
  });

  it("takes a value typed after Replace, and its listed slot again when the value is erased", () => {
    withDraft(environment(["v-sd"]), (api) => {
      api.replaceUnreadable("v-sd");
      expect(isUnreadable(api.draft, "v-sd")).toBe(false);
      api.setVariable("v-sd", "value", "typed");
      expect(sd(api).value).toBe("typed");
      expect(sd(api).storage_value).toBe("$keychain:env:env-1:sd");
      api.setVariable("v-sd", "value", "");
      expect(sd(api).storage_value).toBe(LISTED_SLOT);
    });
  });

  it("does not touch a secret that read", () => {
    withDraft(environment(undefined), (api) => {
      expect(isUnreadable(api.draft, "v-sd")).toBe(false);
      api.setVariable("v-sd", "description", "x");
      expect(sd(api).storage_value).toBe("$keychain:env:env-1:sd");
    });
  });
});
