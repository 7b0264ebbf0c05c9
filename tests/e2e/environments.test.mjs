// The environment list and editor driven in Chromium against `corvanite --serve`, with
// secrets in the private keyring of scripts/with-keyring (checked from outside with
// secret-tool): creating, the raw stored row, saving with Ctrl+S, a variable used by a
// send, duplicate names, the unsaved-changes question, refusals, a secret this keychain
// cannot read, and deletion.

import { spawnSync } from "node:child_process";
import {
  answers,
  assert,
  assertEqual,
  callInPage,
  countAnswers,
  haveTestKeyring,
  openEnginePage,
  waitForAnswer,
  waitForEngine,
} from "./harness.mjs";

const EXAMPLE_SECRET = "sk_live_xxxxxx";

function keychainLookup(slot) {
  const out = spawnSync("secret-tool", ["lookup", "service", "Corvanite.SecretVault", "account", slot], { encoding: "utf8", timeout: 10000 });
  return out.status === 0 ? out.stdout : null;
}

/** The keychain slots a stored variables row names, by key. */
function slotsOf(rawJson) {
  const slots = {};
  for (const row of JSON.parse(rawJson)) {
    if (typeof row.value === "string" && row.value.startsWith("$keychain:")) slots[row.key] = row.value.slice("$keychain:".length);
  }
  return slots;
}

export function environmentTests() {
  let server;
  let browser;
  let page;
  const editor = () => page.getByTestId("environment-editor");
  const nameField = () => editor().getByRole("textbox", { name: "Environment name" });
  const rows = () => editor().getByTestId("variable-row");
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  // In the page, every one at once: a click that timed out would leave a toast that a later
  // wait for the same title takes for a new one.
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const confirmDialog = (title) => page.getByRole("alertdialog", { name: title });
  const createEnvironment = async () => {
    const before = await editor().getAttribute("data-env-id").catch(() => null);
    await page.getByRole("button", { name: "New Environment" }).click();
    const form = page.getByTestId("new-environment-form");
    assertEqual(await form.getByRole("textbox").inputValue(), "Production", "the form's starting name");
    await form.getByRole("button", { name: "Create" }).click();
    await page.waitForFunction(
      (old) => {
        const id = document.querySelector('[data-testid="environment-editor"]')?.getAttribute("data-env-id");
        return id && id !== old;
      },
      before,
    );
    return editor().getAttribute("data-env-id");
  };
  const save = async () => {
    await nameField().click();
    await page.keyboard.press("Control+s");
    await editor().getByTestId("unsaved-pill").waitFor({ state: "detached" });
  };
  const need = () => (server ? null : "skip");

  return [
    [
      "environments: start the server and the browser (secrets need the test keyring)",
      async () => {
        if (!haveTestKeyring()) return "skip";
        ({ server, browser, page } = await openEnginePage());
        await page.getByRole("tab", { name: "Environments (Alt+3)" }).click();
        await editor().waitFor();
      },
    ],
    [
      "environments: a new Production keeps its secret in the keychain and only a reference in the raw row",
      async () => {
        if (need()) return "skip";
        const id = await createEnvironment();
        assertEqual(await nameField().inputValue(), "Production", "the editor's name");
        assertEqual(await rows().count(), 1, "variables of the new environment");
        assertEqual(await rows().first().getByRole("textbox", { name: "Variable name" }).inputValue(), "STRIPE_SECRET_KEY", "the example secret");
        assertEqual(await rows().first().locator('[data-cell="value"]').getAttribute("type"), "password", "a secret's value is masked");
        const saved = toast("Saved 'Production' environment");
        await saved.waitFor();
        assertEqual(
          await saved.getByTestId("toast-message").innerText(),
          "Secret values are in the OS keychain; only $keychain:<id> references are on disk.",
          "the save toast",
        );
        const rawText = editor().getByTestId("raw-row-text");
        await rawText.filter({ hasText: `$keychain:env:${id}:STRIPE_SECRET_KEY` }).waitFor();
        assert(!(await rawText.innerText()).includes(EXAMPLE_SECRET), "the raw row never shows the value");
        const raw = await callInPage(page, "get_raw_environment_sqlite_json", { envId: id });
        const slot = slotsOf(raw.data).STRIPE_SECRET_KEY;
        assert(slot?.startsWith(`env:${id}:STRIPE_SECRET_KEY`), `the stored reference names the variable's slot: ${raw.data}`);
        assertEqual(keychainLookup(slot), EXAMPLE_SECRET, "secret-tool lookup of the slot");
        // The lock says where the value is once the engine has checked it.
        await page.waitForFunction(() => document.querySelector('[data-testid="secret-lock"]')?.title === "Stored in OS keychain", null);
        await rows().first().getByRole("button", { name: "Show value" }).click();
        assertEqual(await rows().first().locator('[data-cell="value"]').inputValue(), EXAMPLE_SECRET, "the revealed value");
        await rows().first().getByRole("button", { name: "Hide value" }).click();
        await dismissToasts();
      },
    ],
    [
      "environments: a baseUrl saved with Ctrl+S in the active environment makes {{baseUrl}} send to the test server",
      async () => {
        if (need()) return "skip";
        await editor().getByRole("button", { name: "Add Variable" }).click();
        const row = rows().last();
        // The new row's key has the focus.
        await page.keyboard.type("baseUrl");
        await row.locator('[data-cell="value"]').fill(`http://127.0.0.1:${server.testServerPort}`);
        await editor().getByTestId("unsaved-pill").waitFor();
        await save();
        const envs = await callInPage(page, "list_environment_details");
        const active = envs.data.find((e) => e.is_active);
        assertEqual(active.name, "Production", "the new environment is the active one");
        assert(active.variables.some((v) => v.key === "baseUrl"), "the engine holds baseUrl");
        await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
        const url = page.getByTestId("request-url");
        await url.click();
        await page.keyboard.insertText("{{baseUrl}}/__debug/fast-ok");
        await page.keyboard.press("Control+Enter");
        await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
        await page.getByRole("button", { name: "Inspect / Edit Active Environment Variables" }).click();
        await editor().waitFor();
        await dismissToasts();
      },
    ],
    [
      "environments: two enabled TOKEN rows are duplicates; TOKEN and token, or a disabled twin, are not; a blank key is dropped",
      async () => {
        if (need()) return "skip";
        const warning = editor().getByTestId("duplicate-warning");
        const count = editor().getByTestId("variable-count");
        const add = async (key) => {
          await editor().getByRole("button", { name: "Add Variable" }).click();
          if (key) await page.keyboard.type(key);
          return rows().last();
        };
        const first = await add("TOKEN");
        const second = await add("TOKEN");
        await warning.waitFor();
        assertEqual(await warning.innerText(), "Duplicate names: TOKEN. Requests use only one of them.", "the warning");
        assertEqual(await second.getByRole("textbox", { name: "Variable name" }).getAttribute("title"), "Another enabled variable has this name", "the row's tooltip");
        await second.getByRole("textbox", { name: "Variable name" }).fill("token");
        await warning.waitFor({ state: "detached" });
        await second.getByRole("textbox", { name: "Variable name" }).fill("TOKEN");
        await warning.waitFor();
        await second.getByRole("checkbox", { name: "Disable variable" }).click();
        await warning.waitFor({ state: "detached" });
        assert(await first.isVisible(), "the first row stays");
        const counted = await count.innerText();
        await add("");
        assertEqual(await count.innerText(), counted, "a blank key does not count");
        assertEqual(counted, "4 variables · 1 secret in OS keychain", "the count line");
        const before = await rows().count();
        await save();
        await page.waitForFunction((n) => document.querySelectorAll('[data-testid="variable-row"]').length === n - 1, before);
        await dismissToasts();
      },
    ],
    [
      "environments: a blank name is refused; leaving unsaved edits asks, refusing keeps them, and Ctrl+S saves",
      async () => {
        if (need()) return "skip";
        await nameField().fill("");
        await editor().getByRole("button", { name: "Save Changes (Ctrl+S)" }).click();
        const refused = toast("Environment not saved");
        await refused.waitFor();
        assertEqual(await refused.getByTestId("toast-message").innerText(), "Give the environment a name first.", "the refusal");
        await nameField().fill("Production EU");
        const other = page.locator('[data-testid="environment-row"][data-env-id="env-local"] > button');
        await other.click();
        const ask = confirmDialog("Unsaved environment");
        await ask.waitFor();
        assert((await ask.innerText()).includes("The open environment has unsaved changes. Discard them?"), "the question");
        await ask.getByRole("button", { name: "Cancel" }).click();
        await ask.waitFor({ state: "detached" });
        assertEqual(await nameField().inputValue(), "Production EU", "refusing keeps the edits");
        // Clicking the environment that is open does not ask.
        // Opening reads the environment's stored row, which it does only past the question.
        const id = await editor().getAttribute("data-env-id");
        await countAnswers(page);
        const reads = await answers(page, "get_raw_environment_sqlite_json");
        await page.locator(`[data-testid="environment-row"][data-env-id="${id}"] > button`).click();
        await waitForAnswer(page, "get_raw_environment_sqlite_json", reads, 5000);
        assertEqual(await ask.count(), 0, "no question for the open environment");
        await save();
        const envs = await callInPage(page, "list_environment_details");
        assertEqual(envs.data.find((e) => e.id === id)?.name, "Production EU", "Ctrl+S saved the name");
        await dismissToasts();
      },
    ],
    [
      "environments: a colour and a plain variable are saved; the swatch is chosen",
      async () => {
        if (need()) return "skip";
        await editor().getByRole("radio", { name: "Purple" }).click();
        await save();
        const envs = await callInPage(page, "list_environment_details");
        const id = await editor().getAttribute("data-env-id");
        assertEqual(envs.data.find((e) => e.id === id)?.color, "#7c3aed", "the stored colour");
        assertEqual(await editor().getByRole("radio", { name: "Purple" }).getAttribute("aria-checked"), "true", "the chosen swatch");
        await editor().getByRole("button", { name: "No color" }).waitFor();
        await dismissToasts();
      },
    ],
    [
      "environments: a secret the keychain cannot read shows as not readable, is not offered as an empty text, and a save keeps it",
      async () => {
        if (need()) return "skip";
        // A row that names its slot while the keychain holds nothing there, as a data folder
        // opened on another machine does.
        const id = "env-other-keychain";
        const reference = `$keychain:env:${id}:sd`;
        const variables = [
          { id: "v-sd", key: "sd", value: reference, storage_value: reference, is_secret: true, enabled: true, description: "" },
          { id: "v-p", key: "p", value: "one", storage_value: "one", is_secret: false, enabled: true, description: "" },
        ];
        const created = await callInPage(page, "upsert_environment", { envId: id, name: "Other keychain", isActive: false, variables, color: null });
        assertEqual(created.status, "ok", `the environment is stored: ${JSON.stringify(created)}`);
        assertEqual(JSON.stringify(created.data.unreadable_secrets), '["v-sd"]', "the engine lists the secret as not readable");
        await page.reload();
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Environments (Alt+3)" }).click();
        await page.locator(`[data-testid="environment-row"][data-env-id="${id}"]`).click();
        await page.locator(`[data-testid="environment-editor"][data-env-id="${id}"]`).waitFor();
        const marker = editor().getByTestId("secret-unreadable");
        await marker.waitFor();
        assertEqual((await marker.innerText()).includes("Not readable on this keychain"), true, `the marker: ${await marker.innerText()}`);
        assertEqual(await editor().locator('[data-variable-id="v-sd"] [data-cell="value"]').count(), 0, "no empty value to edit");
        // A plain variable changed and saved: the secret's row still names its slot.
        await editor().locator('[data-variable-id="v-p"] [data-cell="value"]').fill("two");
        await save();
        const raw = await callInPage(page, "get_raw_environment_sqlite_json", { envId: id });
        assertEqual(slotsOf(raw.data).sd, `env:${id}:sd`, `the stored row keeps the slot: ${raw.data}`);
        const envs = await callInPage(page, "list_environment_details");
        const saved = envs.data.find((e) => e.id === id);
        assertEqual(saved.variables.find((v) => v.key === "p").value, "two", "the plain change is saved");
        assertEqual(JSON.stringify(saved.unreadable_secrets), '["v-sd"]', "still not readable here");
        await dismissToasts();
        await callInPage(page, "delete_environment", { envId: id });
        await page.reload();
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Environments (Alt+3)" }).click();
        await editor().waitFor();
      },
    ],
    [
      "environments: deleting counts the secrets, removes them from the keychain, and is not offered for the last environment",
      async () => {
        if (need()) return "skip";
        const id = await createEnvironment();
        const raw = await callInPage(page, "get_raw_environment_sqlite_json", { envId: id });
        const slot = slotsOf(raw.data).STRIPE_SECRET_KEY;
        assertEqual(keychainLookup(slot), EXAMPLE_SECRET, "the new secret is in the keychain");
        await dismissToasts();
        await editor().getByRole("button", { name: "Delete environment" }).click();
        const ask = confirmDialog("Delete environment");
        await ask.waitFor();
        assert(
          (await ask.innerText()).includes(
            'Delete the environment "Production" and its 1 variable? Its 1 secret value is removed from the OS keychain too. This cannot be undone.',
          ),
          `the question: ${await ask.innerText()}`,
        );
        await ask.getByRole("button", { name: "Delete" }).click();
        await toast("Deleted 'Production'").waitFor();
        await page.locator(`[data-testid="environment-row"][data-env-id="${id}"]`).waitFor({ state: "detached" });
        assertEqual(keychainLookup(slot), null, "the secret left the keychain");
        // Another client leaves one environment; the reloaded page offers no deletion.
        const envs = await callInPage(page, "list_environment_details");
        for (const env of envs.data.slice(1)) await callInPage(page, "delete_environment", { envId: env.id });
        await page.reload();
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Environments (Alt+3)" }).click();
        await editor().waitFor();
        await page.getByTestId("environment-row").first().waitFor();
        assertEqual(await page.getByTestId("environment-row").count(), 1, "environments left");
        assertEqual(await editor().getByRole("button", { name: "Delete environment" }).count(), 0, "no Delete for the last one");
      },
    ],
    [
      "environments: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        if (!haveTestKeyring()) return "skip";
      },
    ],
  ];
}
