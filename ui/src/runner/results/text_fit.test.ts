import { describe, expect, it } from "vitest";
import { FIT_SLACK_PX, MEASURED_TEXTS_LIMIT, TextFit, type MeasureText } from "./text_fit";

/** 7 px a character in "12px a", 10 in "14px a"; nothing in any other font. */
const measure: MeasureText = (text, font) => (font === "12px a" ? 7 * text.length : font === "14px a" ? 10 * text.length : null);

describe("text fit", () => {
  it.each([
    ["a text narrower than its room by more than the slack fits", "PASS", "12px a", 28 + FIT_SLACK_PX, true],
    ["a text within the slack of its room is clipped", "PASS", "12px a", 28 + FIT_SLACK_PX - 0.5, false],
    ["a text wider than its room is clipped", "PASS (200)", "12px a", 60, false],
    ["the same text is wider in a larger font", "PASS", "14px a", 40, false],
    ["an empty text fits any room", "", "12px a", 10, true],
    ["a text of a font that cannot be measured is clipped", "PASS", "9px other", 1000, false],
    ["no font known yet clips", "PASS", "", 1000, false],
    ["no room clips", "", "12px a", 0, false],
    ["a room that is not a number clips", "", "12px a", Number.NaN, false],
  ])("%s", (_what, text, font, room, fits) => {
    expect(new TextFit(measure).fits(text, font, room)).toBe(fits);
  });

  it("measures each text of a font once, and again once cleared", () => {
    const asked: string[] = [];
    const fit = new TextFit((text, font) => {
      asked.push(`${font}|${text}`);
      return measure(text, font);
    });
    for (let i = 0; i < 3; i++) fit.fits("PASS", "12px a", 100);
    fit.fits("PASS", "14px a", 100);
    expect(asked).toEqual(["12px a|PASS", "14px a|PASS"]);
    fit.clear();
    fit.fits("PASS", "12px a", 100);
    expect(asked).toHaveLength(3);
  });

  it("past its limit measures new texts each time and still answers rightly", () => {
    let calls = 0;
    const fit = new TextFit((text, font) => {
      calls++;
      return measure(text, font);
    });
    for (let i = 0; i < MEASURED_TEXTS_LIMIT; i++) fit.width(`t${i}`, "12px a");
    calls = 0;
    expect(fit.fits("new", "12px a", 21 + FIT_SLACK_PX)).toBe(true);
    expect(fit.fits("new", "12px a", 21)).toBe(false);
    expect(calls).toBe(2);
    expect(fit.width("t0", "12px a")).toBe(14);
    expect(calls).toBe(2);
  });
});
