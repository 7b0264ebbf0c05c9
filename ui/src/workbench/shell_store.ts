// Which section the activity bar shows and which view fills the main area.

import { createStore } from "solid-js/store";
import type { MainViewMode, SectionId } from "./types";

export interface ShellState {
  activeSection: SectionId;
  mainViewMode: MainViewMode;
}

export const [shellState, setShellState] = createStore<ShellState>({ activeSection: "collections", mainViewMode: "request" });
