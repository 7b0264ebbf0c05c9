import { describe, expect, it } from "vitest";
import { flowRunTitle } from "./flow_palette";

describe("the palette's run entry", () => {
  it.each([
    [null, false, "Flows: Run the Open Flow"],
    ["Flow 1", false, 'Flows: Run "Flow 1"'],
    ["Flow 1", true, "Flows: Stop the Running Flow"],
  ] as const)("open %j, running %s: %s", (name, running, title) => expect(flowRunTitle(name, running)).toBe(title));
});
