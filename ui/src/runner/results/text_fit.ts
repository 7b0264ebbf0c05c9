// Whether a one-line text fits a width, from the text's measured advance rather than a
// layout of the page: the matrix clips a cell's text (with an ellipsis) only when it does
// not fit, since every clip is a paint property of its own and a frame of a fast scroll
// shows hundreds of cells anew. Widths are measured once per distinct text and font.

/** The advance of `text` in `font` (CSS px), or null when it cannot be measured here. */
export type MeasureText = (text: string, font: string) => number | null;

/** Texts measured per font, at most: past it, texts are measured each time. */
export const MEASURED_TEXTS_LIMIT = 4096;

/** What a measured advance may differ from the laid-out one (CSS px): rounding and the
 *  hinting of a line's glyphs. Within it a text counts as not fitting. */
export const FIT_SLACK_PX = 2;

export class TextFit {
  private readonly widths = new Map<string, Map<string, number | null>>();

  constructor(private readonly measure: MeasureText) {}

  /** The advance of `text` in `font`, null when it cannot be measured. */
  width(text: string, font: string): number | null {
    let byText = this.widths.get(font);
    if (!byText) {
      byText = new Map();
      this.widths.set(font, byText);
    }
    if (byText.has(text)) return byText.get(text) ?? null;
    const width = this.measure(text, font);
    if (byText.size < MEASURED_TEXTS_LIMIT) byText.set(text, width);
    return width;
  }

  /** Whether `text` fits `room` px in `font`; never when the font, the room or the text's
   *  width is unknown, so what cannot be told is clipped. */
  fits(text: string, font: string, room: number): boolean {
    if (!font || !(room > 0)) return false;
    const width = this.width(text, font);
    return width !== null && width + FIT_SLACK_PX <= room;
  }

  /** Forgets every width (the fonts may have changed). */
  clear(): void {
    this.widths.clear();
  }
}

/** Measures with a 2D canvas of the page; null where there is none. */
export function canvasMeasure(): MeasureText {
  let context: CanvasRenderingContext2D | null | undefined;
  let set = "";
  return (text, font) => {
    if (context === undefined) context = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
    if (!context) return null;
    if (set !== font) {
      context.font = font;
      set = font;
    }
    return context.measureText(text).width;
  };
}
