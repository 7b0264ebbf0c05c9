import { describe, expect, it } from "vitest";
import { suggestSaveName } from "./save_name";

describe("the save dialog's name suggestion", () => {
  it.each([
    ["Untitled Request", "GET", "https://host/users/42?x=1", "GET 42"],
    ["Untitled Request", "GET", "https://host", "GET host"],
    ["Untitled Request", "GET", "https://host/", "GET host"],
    ["Untitled Request", "POST", "https://host/users/#top", "POST users"],
    ["Untitled Request", "GET", "{{baseUrl}}/caf%C3%A9", "GET café"],
    ["Untitled Request", "GET", "https://host/bad%E0%A4%A", "GET bad%E0%A4%A"],
    ["Untitled Request", "DELETE", "host:8080/items/7", "DELETE 7"],
    ["Untitled Request", "GET", "", ""],
    ["Create Charge", "POST", "https://host/charges", "Create Charge"],
  ])("%s %s %s -> %s", (name, method, url, expected) => {
    expect(suggestSaveName({ name, method: method as never, url })).toBe(expected);
  });
});
