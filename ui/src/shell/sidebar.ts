// Sidebar visibility and width, kept in local storage.

import { createSignal } from "solid-js";
import { clampWidth, storedVisible, storedWidth } from "./sidebar_size";

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* ignored */
  }
}

const [visible, setVisibleSignal] = createSignal(storedVisible(read("corvanite.sidebar.visible")));
const [width, setWidthSignal] = createSignal(storedWidth(read("corvanite.sidebar.width")));
export { visible as sidebarVisible, width as sidebarWidth };

export function setSidebarVisible(show: boolean): void {
  setVisibleSignal(show);
  write("corvanite.sidebar.visible", show ? "true" : "false");
}

export function toggleSidebar(): void {
  setSidebarVisible(!visible());
}

export function setSidebarWidth(next: number): void {
  const clamped = clampWidth(next);
  setWidthSignal(clamped);
  write("corvanite.sidebar.width", String(clamped));
}
