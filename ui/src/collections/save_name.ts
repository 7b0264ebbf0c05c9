// The name the save dialog offers for a tab.

import type { RequestTabState } from "../workbench/tab_types";
import { UNTITLED_REQUEST } from "../workbench/tab_defaults";

function decoded(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** The tab's name, except for an "Untitled Request": then the method and the URL's last
 *  path segment ("GET 42"), or the host when the path is empty ("GET host"); an empty
 *  URL gives an empty name. */
export function suggestSaveName(tab: Pick<RequestTabState, "name" | "method" | "url">): string {
  if (tab.name !== UNTITLED_REQUEST) return tab.name;
  const url = tab.url.trim();
  if (!url) return "";
  const withoutScheme = url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
  const cut = withoutScheme.search(/[?#]/);
  const [host, ...path] = (cut < 0 ? withoutScheme : withoutScheme.slice(0, cut)).split("/");
  const last = path.filter((s) => s !== "").pop();
  return `${tab.method} ${last !== undefined ? decoded(last) : host}`;
}
