// Exits 77 (ctest: skipped), saying what is missing, where the browser tests
// cannot run: no puppeteer-core from npm, or no chromium.
import { browserMissing } from './harness.mjs';

const missing = await browserMissing();
if (missing !== null) {
  console.log(`skipped: ${missing}`);
  process.exit(77);
}
