// Features whose engine commands this engine does not offer: the view says so instead of
// calling a command by name.

import { showToast } from "./toasts";

export function unavailableText(feature: string): string {
  return `${feature} is not available in this version of the engine.`;
}

export function showUnavailable(feature: string): void {
  showToast({ kind: "info", title: `${feature} is not available`, message: unavailableText(feature) });
}
