// Quoting for POSIX shells: one single-quoted word, each single quote inside written as
// '\'' (close the quote, an escaped quote, open again), so nothing in it is expanded.

export function shellQuote(text: string): string {
  return `'${text.replaceAll("'", "'\\''")}'`;
}
