// State a module keeps for the whole page session (a cache, a token, a switch) must not
// carry over from one unit test to the next. A module with such state names here how to
// clear it, when it loads; the tests' common set-up clears, after each test, what the
// test file has loaded, and a file that never loads the module pays nothing for it.
// The page itself never calls `clearBetweenTests`.

const clears: (() => void)[] = [];

export function clearedBetweenTests(clear: () => void): void {
  clears.push(clear);
}

export function clearBetweenTests(): void {
  for (const clear of clears) clear();
}
