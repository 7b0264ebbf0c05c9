// The command palette's load-test entries.

import { tabsState } from "../workbench/tabs_store";
import { loadTestState, loadTestTab, openLoadTests, startLoadTest, stopLoadTest } from "./loadtest_store";

export function loadTestPaletteCommands() {
  const active = tabsState.activeTabId;
  const running = loadTestState.running;
  return [
    { id: "loadtest-open", title: "Load Test: Open Load Testing Studio", category: "Load Test", run: () => openLoadTests() },
    {
      id: "loadtest-tab",
      title: "Load Test: Load Test the Current Request",
      category: "Load Test",
      run: () => (active ? loadTestTab(active) : openLoadTests()),
    },
    {
      id: "loadtest-toggle",
      title: running ? "Load Test: Stop the Running Load Test" : "Load Test: Start Load Test",
      category: "Load Test",
      run: () => {
        openLoadTests();
        void (running ? stopLoadTest() : startLoadTest());
      },
    },
  ];
}
