export function windowTests() { return []; }
