// uPlot builds a number format from navigator.language when it loads. A process started
// with LANG=C hands the web view the tag "C", which Intl refuses; the page then reads
// "en-US" as its language instead, so the charts' module loads at all.

function tagAccepted(tag: string): boolean {
  try {
    new Intl.NumberFormat(tag);
    return true;
  } catch {
    return false;
  }
}

if (typeof navigator !== "undefined" && !tagAccepted(navigator.language)) {
  Object.defineProperty(navigator, "language", { configurable: true, get: () => "en-US" });
}

export {};
