// Identifiers made by the interface: prefix-<epoch ms in base 36>-<counter>, the counter
// shared by every prefix and starting at 1 per page load.

let counter = 0;

export function makeId(prefix: string): string {
  counter += 1;
  return `${prefix}-${Date.now().toString(36)}-${counter}`;
}
