import { describe, expect, it } from "vitest";
import {
  deleteEnvironmentMessage,
  duplicateNames,
  duplicateWarning,
  keychainName,
  keychainOwnName,
  rawRowText,
  savedEnvironmentMessage,
  storageValueFor,
  variableCountLine,
  variableMatches,
} from "./environment_texts";

const v = (key: string, enabled = true, is_secret = false, value = "", description = "") => ({ key, enabled, is_secret, value, description });

describe("duplicate names", () => {
  it.each([
    { rows: [v("TOKEN"), v("TOKEN")], names: ["TOKEN"] },
    { rows: [v("TOKEN"), v("token")], names: [] },
    { rows: [v("TOKEN"), v("TOKEN", false)], names: [] },
    { rows: [v(" TOKEN "), v("TOKEN")], names: ["TOKEN"] },
    { rows: [v(""), v("  "), v("")], names: [] },
    { rows: [v("B"), v("A"), v("B"), v("A"), v("C")], names: ["B", "A"] },
  ])("$rows.length rows give $names", ({ rows, names }) => {
    expect(duplicateNames(rows)).toEqual(names);
  });

  it("warns with the names, comma separated, and says nothing without duplicates", () => {
    expect(duplicateWarning(["TOKEN"])).toBe("Duplicate names: TOKEN. Requests use only one of them.");
    expect(duplicateWarning(["B", "A"])).toBe("Duplicate names: B, A. Requests use only one of them.");
    expect(duplicateWarning([])).toBeNull();
  });
});

describe("secret and variable counts", () => {
  it.each([
    {
      rows: [v("STRIPE_SECRET_KEY", true, true)],
      message: 'Delete the environment "Production" and its 1 variable? Its 1 secret value is removed from the OS keychain too. This cannot be undone.',
      line: "1 variable · 1 secret in OS keychain",
    },
    {
      rows: [v("A", true, true), v("B", true, true), v("C")],
      message: 'Delete the environment "Production" and its 3 variables? Its 2 secret values are removed from the OS keychain too. This cannot be undone.',
      line: "3 variables · 2 secrets in OS keychain",
    },
    {
      rows: [v("A"), v("", true, true)],
      message: 'Delete the environment "Production" and its 1 variable? This cannot be undone.',
      line: "1 variable",
    },
    { rows: [], message: 'Delete the environment "Production" and its 0 variables? This cannot be undone.', line: "0 variables" },
  ])("$line", ({ rows, message, line }) => {
    expect(deleteEnvironmentMessage("Production", rows)).toBe(message);
    expect(variableCountLine(rows, "OS keychain")).toBe(line);
  });

  it("the save toast names the keychain when a variable is secret, else counts the variables", () => {
    expect(savedEnvironmentMessage([{ is_secret: true }])).toBe(
      "Secret values are in the OS keychain; only $keychain:<id> references are on disk.",
    );
    expect(savedEnvironmentMessage([{ is_secret: false }])).toBe("1 variable saved.");
    expect(savedEnvironmentMessage([{ is_secret: false }, { is_secret: false }])).toBe("2 variables saved.");
  });
});

describe("editing rules", () => {
  it("a secret is stored as the reference of its key; a plain variable as its value", () => {
    expect(storageValueFor("env-p", { key: " TOKEN ", value: "s3cr3t", is_secret: true })).toBe("$keychain:env:env-p:TOKEN");
    expect(storageValueFor("env-p", { key: "", value: "s3cr3t", is_secret: true })).toBe("$keychain:env:env-p:VARIABLE");
    expect(storageValueFor("env-p", { key: "TOKEN", value: "s3cr3t", is_secret: false })).toBe("s3cr3t");
  });

  it.each([
    { filter: "tok", row: v("TOKEN"), listed: true },
    { filter: " AUTH ", row: v("x", true, false, "", "Auth header"), listed: true },
    { filter: "hunter2", row: v("PASSWORD", true, true, "hunter2"), listed: false },
    { filter: "hunter2", row: v("PASSWORD", true, false, "hunter2"), listed: true },
    { filter: "", row: v(""), listed: true },
  ])("filter $filter lists the row: $listed", ({ filter, row, listed }) => {
    expect(variableMatches(row, filter)).toBe(listed);
  });

  it("names the keychain by platform", () => {
    expect(keychainName("Mozilla/5.0 (Windows NT 10.0; Win64; x64)")).toBe("Windows Credential Manager");
    expect(keychainName("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe("macOS Keychain");
    expect(keychainName("Mozilla/5.0 (X11; Linux x86_64)")).toBe("OS keychain");
  });

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows Credential Manager"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macOS Keychain"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Secret Service"],
  ])("the note beside 'the OS keychain' names the keychain itself: %s", (userAgent, name) => {
    expect(keychainOwnName(userAgent)).toBe(name);
  });

  it("re-indents a JSON raw row and keeps any other text", () => {
    expect(rawRowText('[{"key":"A"}]')).toBe('[\n  {\n    "key": "A"\n  }\n]');
    expect(rawRowText("not json")).toBe("not json");
  });
});
