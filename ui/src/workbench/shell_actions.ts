import { setWorkbenchState } from "./state";
import type { MainViewMode, SectionId } from "./types";
import { sectionInfo } from "../shell/sections";

export function setMainViewMode(mode: MainViewMode): void {
  setWorkbenchState("mainViewMode", mode);
}

export function setActiveSection(section: SectionId): void {
  setWorkbenchState({ activeSection: section, mainViewMode: sectionInfo(section).view });
}
