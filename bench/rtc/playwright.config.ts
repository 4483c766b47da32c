// Page-engine benchmarks: two Chromiums in private namespaces, run by hand (README.md beside this file).
// A plain object: this folder has no node_modules of its own.
export default {
  testDir: '.',
  testMatch: '*.bench.ts',
  workers: 1,
  timeout: 600_000,
  reporter: 'line',
};
