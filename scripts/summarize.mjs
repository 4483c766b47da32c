// Reads JUnit XML reports (CTest, Vitest, Playwright) and prints one "N passed, N failed" line.
// Usage: node summarize.mjs report.xml... ; exits 1 when anything failed or a report is missing.
import { readFileSync, existsSync } from 'node:fs';

let passed = 0;
let failed = 0;
let skipped = 0;
let missing = 0;
for (const file of process.argv.slice(2)) {
  if (!existsSync(file)) {
    console.error(`[summary] missing report ${file}: its suite did not run to the end`);
    missing += 1;
    continue;
  }
  const xml = readFileSync(file, 'utf8');
  // Each <testcase .../> or <testcase ...>...</testcase> is one test.
  const cases = xml.match(/<testcase\b[\s\S]*?(?:\/>|<\/testcase>)/g) ?? [];
  let filePassed = 0;
  let fileFailed = 0;
  let fileSkipped = 0;
  for (const c of cases) {
    const head = c.match(/^<testcase\b[^>]*>/)?.[0] ?? '';
    if (/<(failure|error)\b/.test(c)) fileFailed += 1;
    else if (/<skipped\b/.test(c) || /status="(notrun|disabled)"/.test(head)) fileSkipped += 1;
    else filePassed += 1;
  }
  console.error(`[summary] ${file}: ${filePassed} passed, ${fileFailed} failed, ${fileSkipped} skipped`);
  passed += filePassed;
  failed += fileFailed;
  skipped += fileSkipped;
}
failed += missing;
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
