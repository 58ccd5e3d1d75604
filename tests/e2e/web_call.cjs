// A caller in a real browser: Debian's chromium, headless, driven by
// playwright-core from the build's npm directory. Opens the board's page,
// waits for the welcome screen, registers by typing, keeps a screenshot.
//
//   ZK_URL=http://127.0.0.1:PORT/ ZK_NPM_DIR=build/npm ZK_SCREENSHOT=out.png \
//   ZK_CHROMIUM=/usr/bin/chromium node web_call.cjs
'use strict';
const { createRequire } = require('module');
const need = createRequire(process.env.ZK_NPM_DIR.replace(/\/?$/, '/'));
const { chromium } = need('playwright-core');

const STEP_MS = 20000;

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.ZK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    timeout: 60000,
  });
  const outside = [];
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    // Nothing may come from anywhere but the board.
    const board = new URL(process.env.ZK_URL);
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.host !== board.host) outside.push(r.url());
    });
    await page.goto(process.env.ZK_URL, { timeout: STEP_MS });
    const screenText = () => page.evaluate(() => {
      const b = window.zkTerminal.buffer.active;
      const rows = [];
      for (let i = 0; i < window.zkTerminal.rows; ++i) rows.push(b.getLine(b.viewportY + i).translateToString(true));
      return rows.join('\n');
    });
    const see = async (text) => {
      const end = Date.now() + STEP_MS;
      for (;;) {
        const t = await screenText();
        if (t.includes(text)) return t;
        if (Date.now() > end) throw new Error(`no "${text}" on\n${t}`);
        await page.waitForTimeout(50);
      }
    };
    const answer = async (prompt, line) => {
      await see(prompt);
      await page.keyboard.type(line);
      await page.keyboard.press('Enter');
    };
    const welcome = await see('Welcome to');
    if (!welcome.includes('\u2588\u2588\u2588\u2588')) throw new Error(`no blocks on\n${welcome}`);
    await page.click('#terminal');
    await answer('Your name', 'grace hopper');
    await see('Register as a new caller');
    await page.keyboard.type('y');
    await answer('Choose a password', 'cobol1959');
    await answer('Your city:', 'Arlington');
    await answer('Your phone number:', '555-1906');
    await answer('Press any key', '');
    await see('Log off');
    await page.screenshot({ path: process.env.ZK_SCREENSHOT });
    const size = await page.evaluate(() => [window.zkTerminal.cols, window.zkTerminal.rows]);
    console.log(`terminal ${size[0]}x${size[1]}`);
  } finally {
    await browser.close();
  }
  if (outside.length) throw new Error(`fetched from outside: ${outside.join(' ')}`);
  console.log('registered');
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
