// Prints every address of a list with one Chromium and N tabs: the least that Chromium
// itself allows, as a reference for corvala-batch.
//   node print.mjs LIST OUTDIR JOBS SETTLE_MS
// PUPPETEER_CHROMIUM names the Chromium program (default /usr/bin/chromium); for the
// headless shell, puppeteer's "shell" mode is used. PUPPETEER_VIEWPORT=default keeps
// puppeteer's own 800 x 600 emulated viewport; otherwise the pages are laid out in a
// 640 x 480 window, as corvala-batch lays them out, so that both do the same work.
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [list, outDir, jobs, settle] = process.argv.slice(2);
const urls = fs.readFileSync(list, 'utf8').split('\n').map((s) => s.trim()).filter(Boolean);
const root = process.getuid && process.getuid() === 0;
const executablePath = process.env.PUPPETEER_CHROMIUM || '/usr/bin/chromium';
const sameWindow = process.env.PUPPETEER_VIEWPORT !== 'default';
const browser = await puppeteer.launch({
  executablePath,
  ...(sameWindow ? { defaultViewport: null } : {}),
  headless: path.basename(executablePath).includes('headless-shell') ? 'shell' : true,
  pipe: true,
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run', '--mute-audio', ...(root ? ['--no-sandbox'] : []),
         ...(sameWindow ? ['--window-size=640,480'] : [])],
});
let next = 0;
let failed = 0;
async function worker() {
  const page = await browser.newPage();
  while (next < urls.length) {
    const i = next++;
    try {
      await page.goto(urls[i], { waitUntil: 'load', timeout: 60000 });
      if (Number(settle) > 0) await new Promise((r) => setTimeout(r, Number(settle)));
      await page.pdf({
        path: path.join(outDir, `${i}.pdf`), format: 'letter', landscape: true,
        margin: { top: 0, bottom: 0, left: 0, right: 0 }, printBackground: true,
        tagged: false, outline: false,
      });
    } catch (e) {
      failed++;
      console.error(`${urls[i]}: ${e.message}`);
    }
  }
  await page.close();
}
await Promise.all(Array.from({ length: Number(jobs) }, worker));
await browser.close();
process.exit(failed ? 1 : 0);
