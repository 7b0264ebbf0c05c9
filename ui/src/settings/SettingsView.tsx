// The settings view: the global network settings, or a collection's or folder's auth
// and network settings, edited on a copy and saved with the Save button or Ctrl+S.

import { createEffect, createMemo, Match, on, onCleanup, onMount, Show, Switch } from "solid-js";
import { createStore } from "solid-js/store";
import { ArrowLeft, Folder, Globe, Library } from "lucide-solid";
import type { AuthConfig } from "../gen/commands";
import type { NetworkSettings } from "../workbench/tab_types";
import { AuthEditor } from "../auth/AuthEditor";
import { authOwnerLabel } from "../auth/auth_rules";
import { collectionState } from "../collections/collection_store";
import { fieldsOf, notReadableReasons, otherOwnerFields, reasonsOf } from "../collections/file_notes";
import { Pill } from "../ui/Pill";
import { engineState } from "../workbench/engine_store";
import { registerViewSaveHandler } from "../workbench/save_actions";
import { setMainViewMode } from "../workbench/shell_actions";
import { networkDefaults } from "../workbench/tab_defaults";
import { InheritSwitch } from "./InheritSwitch";
import { NetworkSettingsForm } from "./NetworkSettingsForm";
import type { JwtPreviewOwner } from "../workbench/auth_actions";
import { saveScopeAuth, saveScopeNetwork, setSettingsSection } from "./settings_actions";
import { authDraft, authToSave, networkDraft, overDefaults, scopeInfo, type NetworkDraft } from "./settings_scope";
import { markedFieldsStillStored } from "./stored_secret_forms";
import { settingsState, type SettingsSection } from "./settings_store";

interface ViewState {
  network: NetworkDraft & { dirty: boolean };
  auth: { value: AuthConfig; dirty: boolean };
  saving: boolean;
}

export function SettingsView() {
  const target = () => settingsState.settingsTarget;
  const info = createMemo(() => scopeInfo(collectionState.collections, engineState.globalNetwork, target()));
  const section = (): SettingsSection => (target().kind === "global" ? "network" : settingsState.settingsSection);
  const scoped = () => target().kind !== "global";

  const [view, setView] = createStore<ViewState>({
    network: { ...networkDraft(target(), info()), dirty: false },
    auth: { value: authDraft(target(), info()), dirty: false },
    saving: false,
  });
  const rebuildNetwork = () => setView("network", { ...networkDraft(target(), info()), dirty: false });
  const rebuildAuth = () => setView("auth", { value: authDraft(target(), info()), dirty: false });

  // A new target starts from fresh copies; for the same target, a section without edits
  // follows what the engine reports (a load, a watcher event).
  let shownKey = JSON.stringify(target());
  createEffect(
    on(info, () => {
      const key = JSON.stringify(target());
      const moved = key !== shownKey;
      shownKey = key;
      if (moved || !view.network.dirty) rebuildNetwork();
      if (moved || !view.auth.dirty) rebuildAuth();
    }, { defer: true }),
  );

  /** The scope's own fields of one group that are not read here, and why. */
  const otherOwner = (group: "auth" | "network") => {
    const at = target();
    return at.kind === "global" ? [] : fieldsOf(group, otherOwnerFields(collectionState.collections, at));
  };
  const reasons = (group: "auth" | "network") => {
    const at = target();
    return at.kind === "global" ? {} : reasonsOf(group, notReadableReasons(collectionState.collections, at));
  };

  /** Whose auth the JWT preview signs with: the folder's or the collection's own. */
  const previewOwner = (): JwtPreviewOwner | undefined => {
    const at = target();
    if (at.kind === "folder") return { kind: "folder", collectionId: at.collectionId, folderPath: at.folderPath };
    if (at.kind === "collection") return { kind: "collection", collectionId: at.collectionId };
    return undefined;
  };

  const dirty = () => (section() === "auth" ? view.auth.dirty : view.network.dirty);
  const canSave = () => info().exists && dirty() && !view.saving;
  const kindWord = () => (target().kind === "folder" ? "folder" : "collection");

  const save = async () => {
    if (!canSave()) return;
    const at = { ...target() };
    setView("saving", true);
    try {
      if (section() === "auth") {
        if (await saveScopeAuth(at, authToSave(at, view.auth.value))) rebuildAuth();
      } else {
        const chosen: NetworkSettings | null = view.network.inherit && scoped() ? null : overDefaults(view.network.value);
        if (await saveScopeNetwork(at, chosen)) rebuildNetwork();
      }
    } finally {
      setView("saving", false);
    }
  };
  onMount(() => onCleanup(registerViewSaveHandler(() => void save())));

  const setField = <K extends keyof NetworkSettings>(field: K, value: NetworkSettings[K]) => {
    setView("network", "value", field, value);
    setView("network", "dirty", true);
  };
  const switchInherit = (inherit: boolean) => {
    if (!inherit) setView("network", "value", overDefaults(info().parentNetwork.settings));
    setView("network", { inherit, dirty: true });
  };
  const resetDefaults = () => setView("network", { value: networkDefaults(), dirty: true });
  const setAuth = (next: AuthConfig) => setView("auth", { value: next, dirty: true });

  const heading = () => `${info().exists ? info().title : "Not found"} · ${section() === "auth" ? "Auth" : "Network settings"}`;
  const subline = () => (scoped() ? info().crumbs.join(" / ") : "Applies to every request that does not set its own");
  const ScopeIcon = () => (
    <Switch>
      <Match when={target().kind === "global"}>
        <Globe size={20} class="text-secondary" />
      </Match>
      <Match when={target().kind === "collection"}>
        <Library size={20} class="text-secondary" />
      </Match>
      <Match when={target().kind === "folder"}>
        <Folder size={20} class="text-secondary" />
      </Match>
    </Switch>
  );
  const sectionButton = (id: SettingsSection, label: string) => (
    <button
      class="rounded-lg px-3 py-1 text-md"
      classList={{ "bg-tertiary font-semibold text-primary": section() === id, "text-secondary": section() !== id }}
      aria-pressed={section() === id}
      onClick={() => setSettingsSection(id)}
    >
      {label}
    </button>
  );

  return (
    <div class="h-full overflow-auto" data-testid="settings-view">
      <div class="mx-auto flex max-w-5xl flex-col gap-5 px-8 py-6">
        <header class="flex flex-wrap items-start gap-4">
          <button class="btn btn-sm" title="Back to Request Tabs" onClick={() => setMainViewMode("request")}>
            <ArrowLeft size={13} /> Requests
          </button>
          <div class="flex min-w-0 flex-1 items-start gap-3">
            <span class="mt-1">
              <ScopeIcon />
            </span>
            <div class="min-w-0">
              <div class="flex flex-wrap items-center gap-3">
                <h2 class="text-lg font-semibold" data-testid="settings-heading">
                  {heading()}
                </h2>
                <Show when={dirty()}>
                  <Pill colour="yellow" testId="unsaved-pill">
                    Unsaved changes
                  </Pill>
                </Show>
              </div>
              <p class="mt-0.5 truncate text-md text-secondary" data-testid="settings-crumbs">
                {subline()}
              </p>
            </div>
          </div>
          <div class="flex items-center gap-2">
            <Show when={scoped()}>
              <div class="inline-flex rounded-control border border-button p-0.5" role="group" aria-label="Settings section">
                {sectionButton("auth", "Auth")}
                {sectionButton("network", "Network")}
              </div>
            </Show>
            <Show when={section() === "network" && (!scoped() || !view.network.inherit)}>
              <button class="btn btn-sm" title="Reset every field to the built-in defaults" onClick={resetDefaults} disabled={!info().exists}>
                Defaults
              </button>
            </Show>
            <button class="btn btn-primary" disabled={!canSave()} onClick={() => void save()}>
              {view.saving ? "Saving…" : "Save"}
            </button>
          </div>
        </header>

        <Show
          when={info().exists}
          fallback={
            <p class="rounded-card border border-subtle px-4 py-6 text-center text-md text-secondary" data-testid="settings-gone">
              This collection or folder no longer exists.
            </p>
          }
        >
          <Switch>
            <Match when={section() === "auth"}>
              <p class="text-md text-secondary">
                Requests set to Inherit auth from parent use the first auth found: Request → Folder → Parent folders → Collection.
              </p>
              {/* One editor per target: revealed secrets never carry over to another scope. */}
              <Show when={JSON.stringify(target())} keyed>
                {(_key) => (
                  <AuthEditor
                    auth={view.auth.value}
                    onChange={setAuth}
                    allowInherit={target().kind === "folder"}
                    inherited={info().parentAuth}
                    ownerLabel={authOwnerLabel(target().kind === "folder" ? "Folder" : "Collection", info().title)}
                    otherOwnerFields={otherOwner("auth")}
                    notReadableReasons={reasons("auth")}
                    previewOwner={previewOwner()}
                  />
                )}
              </Show>
            </Match>
            <Match when={section() === "network"}>
              <p class="text-md text-secondary">
                Requests use the first settings found in this order: Request → Folder → Parent folders → Collection → Global.
              </p>
              <Show when={scoped()}>
                <div class="flex flex-wrap items-center gap-3">
                  <InheritSwitch
                    inherit={view.network.inherit}
                    inheritLabel={`Inherit from ${info().parentNetwork.source}`}
                    customLabel={`Custom for this ${kindWord()}`}
                    onChange={switchInherit}
                  />
                  <Show when={view.network.inherit}>
                    <span class="text-md text-secondary">Showing the inherited values (read-only).</span>
                  </Show>
                </div>
              </Show>
              <NetworkSettingsForm
                settings={scoped() && view.network.inherit ? info().parentNetwork.settings : view.network.value}
                readOnly={scoped() && view.network.inherit}
                onField={setField}
                otherOwnerFields={
                  scoped() && view.network.inherit ? [] : markedFieldsStillStored(otherOwner("network"), view.network.value, info().ownNetwork)
                }
                notReadableReasons={reasons("network")}
              />
            </Match>
          </Switch>
        </Show>
      </div>
    </div>
  );
}
