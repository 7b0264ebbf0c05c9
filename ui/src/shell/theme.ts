// The theme: stored under "corvanite.theme", applied to <html> as data-theme (and the
// class "dark" for the dark theme only). The system colour preference is not consulted.

import { createSignal } from "solid-js";

export type Theme = "light" | "dark" | "high-contrast";
const KEY = "corvanite.theme";

export function readStoredTheme(): Theme {
  try {
    const stored = localStorage.getItem(KEY);
    if (stored === "light" || stored === "dark" || stored === "high-contrast") return stored;
  } catch {
    /* storage off: the default applies */
  }
  return "light";
}

const [theme, setTheme] = createSignal<Theme>(readStoredTheme());
export { theme };

export function applyTheme(next: Theme): void {
  setTheme(next);
  const root = document.documentElement;
  root.setAttribute("data-theme", next);
  root.classList.toggle("dark", next === "dark");
  try {
    localStorage.setItem(KEY, next);
  } catch {
    /* ignored */
  }
}

export function toggleTheme(): void {
  applyTheme(theme() === "light" ? "dark" : "light");
}
