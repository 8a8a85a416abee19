// SPDX-License-Identifier: Apache-2.0
// Serves the capture page from SITE on a loopback port and drives it in headless Chromium:
// a capture made by the tool, the demo WAV and a .g722 file are opened; the page must list the
// stream, decode each to the tool's samples (by hash), draw its pictures, play, and make no
// request beyond its own files (anything else is refused and counted).
//   node page_check.mjs WEB_DIR SITE FILES SCREENSHOT
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve, normalize, extname } from 'node:path';

const [webDir, site, files, screenshot] = process.argv.slice(2);
const require = createRequire(join(resolve(webDir), 'package.json'));
const { chromium } = require('playwright-core');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const served = [];
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
  served.push(path);
  try {
    const body = readFileSync(join(site, path === '/' ? 'index.html' : path));
    res.writeHead(200, { 'Content-Type': TYPES[extname(path)] || 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

// FNV-1a 64 of 16-bit samples or of bytes, as the page computes it.
function hash(bytes) {
  let h = 0xcbf29ce484222325n;
  for (const b of bytes) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 0x100000001b3n);
  return h.toString(16).padStart(16, '0');
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try { return execFileSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).trim(); } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };

const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1300, height: 1700 } });
  const outside = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + '/')) return route.continue();
    outside.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(origin + '/') && !url.startsWith('blob:') && !url.startsWith('data:')) outside.push(url);
  });
  await page.goto(origin + '/index.html');
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });

  const result = async (file, kind) => {
    await page.evaluate(() => { window.g722Result = null; });
    await page.setInputFiles('#file', join(files, file));
    await page.waitForFunction((k) => window.g722Result && window.g722Result.kind === k, kind, { timeout: 30000 });
    return page.evaluate(() => window.g722Result);
  };
  // Share of pixels of a canvas that differ from its first pixel: a blank picture has none.
  const busy = (selector) => page.$$eval(selector, (canvases) => canvases.map((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] !== d[0] || d[i + 1] !== d[1] || d[i + 2] !== d[2]) n++;
    return n / (d.length / 4);
  }));
  const plays = () => page.$$eval('#players audio', (audios) => Promise.all(audios.map((a) => new Promise((done) => {
    a.muted = true;
    a.addEventListener('timeupdate', () => done({ duration: a.duration, time: a.currentTime }), { once: true });
    a.play().catch((e) => done({ error: String(e) }));
    setTimeout(() => done({ error: 'did not play', duration: a.duration }), 10000);
  }))));

  // The capture: the stream listed, decoded as the tool decodes it.
  const report = JSON.parse(readFileSync(join(files, 'call.json'), 'utf8')).streams[0];
  const cap = await result('call.pcap', 'capture');
  check(cap.hash === hash(readFileSync(join(files, 'call.raw'))), `capture: samples differ from the tool's (${cap.samples} vs ${report.samples})`);
  check(cap.concealedFrames === report.concealed_frames && cap.lost === report.lost,
        `capture: concealed ${cap.concealedFrames} lost ${cap.lost}, the tool ${report.concealed_frames} ${report.lost}`);
  const rows = await page.$$eval('#stream-table tbody tr', (trs) => trs.map((tr) => tr.textContent));
  check(rows.length === 1 && rows[0].includes(report.source) && rows[0].includes(report.ssrc), `capture: stream rows ${JSON.stringify(rows)}`);
  const figures = await page.$eval('#figures', (t) => t.textContent);
  check(figures.includes(`concealed frames${report.concealed_frames} (`), `capture: figures ${figures}`);
  for (const [i, b] of (await busy('#waves canvas, #specs canvas, #packets')).entries()) check(b > 0.01, `capture: picture ${i} is blank`);
  const capPlay = await plays();
  check(capPlay.length === 1 && !capPlay[0].error && Math.abs(capPlay[0].duration - report.samples / 16000) < 0.01,
        `capture: player ${JSON.stringify(capPlay)}`);
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  // A WAV: round trip with the loss model chosen.
  await page.selectOption('#loss', 'every');
  await page.fill('#loss-p', '10');
  const wav = await result('demo-in.wav', 'wav');
  const coded = readFileSync(join(files, 'demo.g722'));
  check(wav.hashCoded === hash(coded), 'wav: coded bytes differ from the tool\'s encode');
  check(wav.hashClean === hash(readFileSync(join(files, 'demo-64.raw'))), 'wav: loss-free decode differs from the tool\'s');
  check(wav.lostFrames === Math.floor(coded.length / 80 / 10), `wav: ${wav.lostFrames} frames lost with every:10`);
  const wavPlay = await plays();
  check(wavPlay.length === 3 && wavPlay.every((p) => !p.error), `wav: players ${JSON.stringify(wavPlay)}`);
  for (const [i, b] of (await busy('#waves canvas, #specs canvas')).entries()) check(b > 0.01, `wav: picture ${i} is blank`);

  // A .g722 file, dropped on the page.
  await page.evaluate(() => { window.g722Result = null; });
  const g722Bytes = [...readFileSync(join(files, 'demo.g722'))];
  await page.evaluate((bytes) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(bytes)], 'demo.g722'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, g722Bytes);
  await page.waitForFunction(() => window.g722Result && window.g722Result.kind === 'g722', null, { timeout: 30000 });
  const raw = await page.evaluate(() => window.g722Result);
  check(raw.hashClean === hash(readFileSync(join(files, 'demo-64.raw'))), '.g722: decode differs from the tool\'s');

  // The package's AudioWorklet player takes the receiver's chunks and plays them.
  const worklet = await page.evaluate(async () => {
    const ctx = new AudioContext({ sampleRate: 16000 });
    await ctx.audioWorklet.addModule('pkg/worklet.js');
    const node = new AudioWorkletNode(ctx, 'g722-pcm-player');
    node.connect(ctx.destination);
    await ctx.resume();
    const report = new Promise((done) => {
      node.port.onmessage = (e) => { if (e.data.played >= 3200) done(e.data); };
      setTimeout(() => done({ timeout: true }), 10000);
    });
    node.port.postMessage(new Int16Array(1600).fill(1000));
    node.port.postMessage(new Int16Array(1600).fill(-1000));
    const r = await report;
    await ctx.close();
    return r;
  });
  check(!worklet.timeout && worklet.played === 3200 && worklet.queued === 0, `worklet: ${JSON.stringify(worklet)}`);

  // The policy itself refuses other hosts, whatever the routing.
  const blocked = await page.evaluate(() => fetch('https://example.invalid/x').then(() => 'fetched', (e) => 'refused'));
  check(blocked === 'refused', 'a fetch to another host was not refused');
  const csp = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
  check(/default-src 'none'/.test(csp) && /connect-src 'self'/.test(csp), `policy: ${csp}`);
  check(errors.filter((e) => !/example\.invalid|Content Security Policy/.test(e)).length === 0, `console errors: ${errors.join(' | ')}`);
  check(outside.length === 0, `requests outside the page: ${outside.join(' ')}`);
  check(served.includes('/pkg/g722.wasm'), 'the module was not loaded from the page\'s own files');
  console.log(`chromium ${browser.version()}: served ${[...new Set(served)].join(' ')}`);
} finally {
  await browser.close();
  server.close();
}
if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log('capture page: ok');
