// What the settings view knows about its target, derived from the collection list and
// the global settings: whether it still exists, its title and crumbs, its own settings,
// and what it would inherit from its parent.

import { unwrap } from "solid-js/store";
import type { AuthConfig, CollectionSummary } from "../gen/commands";
import type { NetworkSettings } from "../workbench/tab_types";
import { effectiveAuth, effectiveNetwork, type EffectiveAuth, type EffectiveNetwork } from "../collections/lookups";
import { folderParent } from "../collections/tree";
import { authDefaults, authWithDefaults, networkDefaults, networkWithDefaults } from "../workbench/tab_defaults";
import type { SettingsTarget } from "./settings_store";

export interface ScopeInfo {
  exists: boolean;
  title: string;
  /** The collection's name, then each folder level down to the target folder. */
  crumbs: string[];
  ownNetwork: NetworkSettings | null;
  ownAuth: AuthConfig | null;
  /** What the scope inherits when it has no network settings of its own. */
  parentNetwork: EffectiveNetwork;
  /** What a folder inherits when its auth is "inherit"; null for the other scopes. */
  parentAuth: EffectiveAuth | null;
}

const lastSegment = (path: string) => path.split("/").filter(Boolean).pop() ?? path;

function crumbsOf(collection: CollectionSummary, folderPath: string): string[] {
  const crumbs = [collection.name];
  const segments = folderPath.split("/").filter(Boolean);
  for (let i = 1; i <= segments.length; i += 1) {
    const path = segments.slice(0, i).join("/");
    crumbs.push(collection.folders.find((f) => f.relative_path === path)?.name ?? segments[i - 1]);
  }
  return crumbs;
}

export function scopeInfo(collections: readonly CollectionSummary[], globalNetwork: NetworkSettings, target: SettingsTarget): ScopeInfo {
  const global: EffectiveNetwork = { settings: globalNetwork, source: "Global", scope: "global" };
  if (target.kind === "global") {
    return { exists: true, title: "Global", crumbs: [], ownNetwork: globalNetwork, ownAuth: null, parentNetwork: global, parentAuth: null };
  }
  const collection = collections.find((c) => c.id === target.collectionId);
  if (target.kind === "collection") {
    return {
      exists: !!collection,
      title: collection?.name ?? "Not found",
      crumbs: collection ? [collection.name] : [],
      ownNetwork: collection?.network ? networkWithDefaults(collection.network) : null,
      ownAuth: collection?.auth ?? null,
      parentNetwork: global,
      parentAuth: null,
    };
  }
  const folder = collection?.folders.find((f) => f.relative_path === target.folderPath);
  const parentPath = folderParent(target.folderPath);
  return {
    exists: !!folder,
    title: folder ? folder.name || lastSegment(target.folderPath) : "Not found",
    crumbs: collection && folder ? crumbsOf(collection, target.folderPath) : [],
    ownNetwork: folder?.network ? networkWithDefaults(folder.network) : null,
    ownAuth: folder?.auth ?? null,
    parentNetwork: effectiveNetwork(collections, globalNetwork, target.collectionId, parentPath),
    parentAuth: effectiveAuth(collections, target.collectionId, parentPath),
  };
}

/** A deep copy that shares nothing with a store (store proxies cannot be cloned as they are). */
export function plainCopy<T>(value: T): T {
  return structuredClone(unwrap(value));
}

/** Settings over the defaults, as a plain copy. */
export function overDefaults(settings: Partial<NetworkSettings>): NetworkSettings {
  return plainCopy({ ...networkDefaults(), ...settings });
}

export interface NetworkDraft {
  inherit: boolean;
  value: NetworkSettings;
}

/** The network copy the view starts from: the scope's own settings, else the parent's
 *  effective ones, each over the defaults. */
export function networkDraft(target: SettingsTarget, info: ScopeInfo): NetworkDraft {
  const own = info.ownNetwork;
  const inherit = target.kind !== "global" && !own;
  const base = own ?? info.parentNetwork.settings;
  return { inherit, value: overDefaults(base) };
}

/** The auth copy the view starts from: the scope's own, else "inherit" for a folder and
 *  "none" for a collection. */
export function authDraft(target: SettingsTarget, info: ScopeInfo): AuthConfig {
  if (info.ownAuth) return plainCopy(authWithDefaults(info.ownAuth));
  return authDefaults(target.kind === "folder" ? "inherit" : "none");
}

/** What Save sends for an auth: null for "inherit", and for "none" on a collection (a
 *  collection without auth is how "no auth" is stored there). */
export function authToSave(target: SettingsTarget, auth: AuthConfig): AuthConfig | null {
  if (auth.type === "inherit") return null;
  if (auth.type === "none" && target.kind === "collection") return null;
  return auth;
}
