import { setShellState } from "./shell_store";
import type { MainViewMode, SectionId } from "./types";
import { sectionInfo } from "../shell/sections";

export function setMainViewMode(mode: MainViewMode): void {
  setShellState("mainViewMode", mode);
}

export function setActiveSection(section: SectionId): void {
  setShellState({ activeSection: section, mainViewMode: sectionInfo(section).view });
}
