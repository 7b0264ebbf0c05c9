// A count with its word: the number in the user's locale format, "s" added when it is not 1.

/** "1 route", "3 routes", "1,204 calls" (the separator is the locale's). */
export function countPhrase(n: number, word: string, locale?: string): string {
  return `${n.toLocaleString(locale)} ${word}${n === 1 ? "" : "s"}`;
}
