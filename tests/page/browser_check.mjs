// SPDX-License-Identifier: Apache-2.0
// Opens report pages from disk in headless Chromium with every network request refused, and
// checks each: no console errors, no requests beyond the page itself, the expected elements
// (those of a round trip, or of a decoded capture: the decoded signal alone under the packet
// timeline), the lost-frame shading against the lost frames, and a screenshot that is not blank.
//
//   node browser_check.mjs WEB_DIR [--screenshot OUT.png] [--capture-screenshot OUT.png] [--time]
//                          [--lost FRAMES_FILE] PAGE...
//
// WEB_DIR holds node_modules with playwright-core. FRAMES_FILE lists the lost (for a capture:
// concealed) frames of the page that follows it (0/1 per frame, repeated as a loss pattern).
// The screenshots are of the first page and of the first capture page. Chromium is found as
// $CHROMIUM or on PATH.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { inflateSync } from 'node:zlib';

const args = process.argv.slice(2);
const webDir = args.shift();
const require = createRequire(join(resolve(webDir), 'package.json'));
const { chromium } = require('playwright-core');

let screenshot = null, captureShot = null, timing = false, nextLost = null;
const pages = [], lostFiles = new Map();
while (args.length) {
  const a = args.shift();
  if (a === '--lost') nextLost = args.shift();
  else if (a === '--screenshot') screenshot = args.shift();
  else if (a === '--capture-screenshot') captureShot = args.shift();
  else if (a === '--time') timing = true;
  else {
    if (nextLost) lostFiles.set(pages.length, nextLost);
    nextLost = null;
    pages.push(a);
  }
}
let captureShotTaken = false;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// Share of non-zero bytes in the unfiltered scanlines of a PNG: a blank picture compresses to
// rows of zero differences.
function pngBusyness(png) {
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const len = png.readUInt32BE(at), type = png.toString('ascii', at + 4, at + 8);
    if (type === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const width = png.readUInt32BE(16), channels = png[25] === 6 ? 4 : 3;
  const stride = 1 + width * channels;
  // Differences to the row above, whatever filter each row used: count changed pixels.
  let changed = 0, total = 0;
  const rows = raw.length / stride;
  const decoded = Buffer.alloc(raw.length);
  for (let y = 0; y < rows; y++) {
    const f = raw[y * stride];
    for (let x = 1; x < stride; x++) {
      const i = y * stride + x;
      const a = x > channels ? decoded[i - channels] : 0;
      const b = y > 0 ? decoded[i - stride] : 0;
      const c = x > channels && y > 0 ? decoded[i - stride - channels] : 0;
      let p = raw[i];
      if (f === 1) p += a;
      else if (f === 2) p += b;
      else if (f === 3) p += (a + b) >> 1;
      else if (f === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      decoded[i] = p & 255;
    }
  }
  const first = decoded.subarray(1, 1 + channels);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < width; x++) {
      const i = y * stride + 1 + x * channels;
      total++;
      for (let k = 0; k < channels; k++) if (decoded[i + k] !== first[k]) { changed++; break; }
    }
  return changed / total;
}

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  for (const [n, file] of pages.entries()) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1800 } });
    const pageUrl = pathToFileURL(resolve(file)).href;
    const requests = [];
    // Anything but the page file itself and inline data is refused and counted.
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url === pageUrl) return route.continue();
      requests.push(url);
      return route.abort();
    });
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('request', (r) => {
      const url = r.url();
      if (url !== pageUrl && !url.startsWith('data:') && !url.startsWith('blob:')) requests.push(url);
    });
    const t0 = Date.now();
    await page.goto(pageUrl, { waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.ready === '1', null, { timeout: 60000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const renderMs = Date.now() - t0;
    const label = file;

    const info = await page.evaluate(() => {
      const q = (s) => document.querySelectorAll(s).length;
      const r = window.g722Report;
      return {
        figures: q('#figures tr'),
        lead: document.getElementById('lead').textContent,
        waveCanvases: q('#wave-input canvas') + q('#wave-lossfree canvas') + q('#wave-concealed canvas'),
        spectrograms: q('#spectrogram-input canvas') + q('#spectrogram-concealed canvas'),
        segsnr: q('#segsnr canvas'),
        audio: [...document.querySelectorAll('#listen audio')].map((a) => a.src.startsWith('data:audio/wav;base64,')),
        worstRows: q('#worst-bursts tbody tr'),
        histogram: q('#histogram canvas') + (document.querySelector('#histogram').textContent.length > 0 ? 1 : 0),
        packets: r.data.packets ? !document.getElementById('packets').hidden && q('#packet-chart canvas') === 1 : null,
        capture: !!r.data.capture,
        // The packet timeline stands above the waveform.
        packetsAbove: r.data.packets ? document.getElementById('packets').getBoundingClientRect().bottom <=
          document.querySelector('.chart.wave').getBoundingClientRect().top : null,
        note: (document.getElementById('figures-note') || { textContent: '' }).textContent,
        frames: r.data.frames,
        lost: r.lostFrames(),
        shaded: r.shaded,
        view: r.view(),
      };
    });
    check(errors.length === 0, `${label}: console errors: ${errors.join(' | ')}`);
    check(requests.length === 0, `${label}: network requests: ${requests.join(' ')}`);
    check(info.lead.length > 0, `${label}: no lead line`);
    check(info.figures >= 5, `${label}: figures table has ${info.figures} rows`);
    if (info.capture) {
      // The decoded signal alone: one waveform, one spectrogram, one player, no SNR curve; the
      // page says why it compares nothing.
      check(info.waveCanvases >= 1 && info.spectrograms === 1 && info.segsnr === 0, `${label}: capture charts`);
      check(info.audio.length === 1 && info.audio.every(Boolean), `${label}: audio player`);
      check(info.packets === true && info.packetsAbove, `${label}: packet timeline not shown above the waveform`);
      check(/no loss-free decode/.test(info.note), `${label}: no note on what is compared`);
    } else {
      check(info.waveCanvases >= 3 && info.spectrograms === 2 && info.segsnr >= 1, `${label}: charts missing`);
      check(info.audio.length === 3 && info.audio.every(Boolean), `${label}: audio players`);
      check(info.packets !== false, `${label}: packet timeline not shown`);
    }
    check(info.worstRows >= 1 && info.histogram >= 1, `${label}: worst bursts or histogram missing`);

    // The shading of every chart on the time axis covers exactly the lost frames.
    const expand = (ranges) => ranges.flatMap(([a, b]) => Array.from({ length: b - a }, (_, i) => a + i));
    const timeCharts = info.capture ? ['concealed', 'packets'] : ['input', 'lossFree', 'concealed', 'segsnr'];
    for (const chart of timeCharts) {
      const got = expand(info.shaded[chart]?.lost ?? []);
      check(JSON.stringify(got) === JSON.stringify(info.lost),
            `${label}: ${chart} shading covers ${got.length} frames, ${info.lost.length} were lost`);
    }
    const lostFile = lostFiles.get(n);
    if (lostFile) {
      const text = readFileSync(lostFile, 'utf8').replace(/[^01]/g, '');
      const want = [];
      for (let f = 0; f < info.frames; f++) if (text[f % text.length] === '1') want.push(f);
      check(JSON.stringify(want) === JSON.stringify(info.lost),
            `${label}: page lists lost frames ${info.lost.slice(0, 20)}, the pattern ${want.slice(0, 20)}`);
      // Pixels: above the waveform, a lost frame's column is tinted, a frame away from any loss
      // is not.
      const px = await page.evaluate(() => {
        const r = window.g722Report, FR = r.data.frameSamples / r.data.sampleRate, v = r.view();
        const canvas = document.querySelector('.chart.wave canvas');
        const over = canvas.closest('.uplot').querySelector('.u-over').getBoundingClientRect();
        const cb = canvas.getBoundingClientRect(), dpr = devicePixelRatio;
        const g = canvas.getContext('2d');
        const at = (frame) => {
          const x = over.left - cb.left + ((frame + 0.5) * FR - v.x0) / (v.x1 - v.x0) * over.width;
          return Array.from(g.getImageData(Math.round(x * dpr), Math.round((over.top - cb.top + 1) * dpr), 1, 1).data);
        };
        const lost = new Set(r.lostFrames());
        let clear = 0;
        while (clear < r.data.frames && [-2, -1, 0, 1, 2].some((d) => lost.has(clear + d))) clear++;
        return { lost: at(r.bursts[0].start), clear: at(clear) };
      });
      check(px.lost[0] - px.lost[2] > 20, `${label}: lost frame not shaded: ${px.lost}`);
      check(Math.abs(px.clear[0] - px.clear[2]) < 10, `${label}: frame without loss shaded: ${px.clear}`);
    }
    if ((n === 0 || info.capture) && info.lost.length > 0 && info.lost.length < info.frames / 2) {
      // A click on a row of the worst bursts opens its detail and zooms to it.
      await page.click('#worst-bursts tbody tr:first-child');
      const after = await page.evaluate(() => ({
        view: window.g722Report.view(),
        title: document.getElementById('detail-title').textContent,
        detail: document.querySelectorAll('#detail-chart canvas').length,
      }));
      check(after.detail === 1 && after.title.length > 0, `${label}: burst detail not shown`);
      // Playing the second around the burst starts the concealed decode's player there; the
      // buttons show only for a burst in the embedded audio or in a clip kept around it.
      const { inAudio, inClip } = await page.evaluate(() => {
        const r = window.g722Report, b = r.bursts[r.selected()];
        return { inAudio: b.start < r.data.audio.frames,
                 inClip: r.data.details.some((d) => b.start >= d.start && b.start < d.start + d.frames) };
      });
      check((inAudio || inClip) === await page.isVisible('#detail-play'),
            `${label}: play buttons shown for a burst neither embedded nor in a clip`);
      if (inAudio) {
        await page.click('#detail-play button[data-signal=concealed]');
        const played = await page.evaluate(() => {
          const r = window.g722Report, b = r.bursts[r.selected()];
          return { at: document.getElementById('audio-concealed').currentTime,
                   want: Math.max(0, b.start * r.data.frameSamples / r.data.sampleRate - 0.5) };
        });
        check(played.at >= played.want - 1e-6 && played.at < played.want + 0.3,
              `${label}: player at ${played.at} s, not at the burst (${played.want} s)`);
      }
      check(after.view.x1 - after.view.x0 < info.view.x1 - info.view.x0, `${label}: no zoom to the burst`);
      // A burst beyond the embedded audio plays from the clip kept around it.
      const beyond = await page.evaluate(() => {
        const r = window.g722Report, d = r.data.details.find((x) => x.start >= r.data.audio.frames);
        if (!d) return -1;
        r.selectBurst(d.burst, false);
        return d.burst;
      });
      if (beyond >= 0) {
        check(await page.isVisible('#detail-play'), `${label}: no play buttons for the clip of burst ${beyond}`);
        await page.click('#detail-play button[data-signal=concealed]');
        const source = await page.evaluate(() => window.g722Report.clipSource());
        check(source.startsWith('blob:'), `${label}: the clip of burst ${beyond} is not played (${source})`);
      }
      await page.click('#zoom-all');
      // Dragging across a chart zooms every chart on the time axis to the dragged span.
      const box = await page.locator('#wave-concealed .u-over').boundingBox();
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width * 0.25, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.4, y, { steps: 5 });
      await page.mouse.move(box.x + box.width * 0.5, y, { steps: 5 });
      await page.mouse.up();
      await page.waitForTimeout(50);
      const dragged = await page.evaluate(() => {
        const v = window.g722Report.view(), d = window.g722Report.data.samples / window.g722Report.data.sampleRate;
        return { v, d };
      });
      const want = [dragged.d * 0.25, dragged.d * 0.5];
      check(Math.abs(dragged.v.x0 - want[0]) < dragged.d * 0.02 && Math.abs(dragged.v.x1 - want[1]) < dragged.d * 0.02,
            `${label}: drag zoomed to ${dragged.v.x0}..${dragged.v.x1}, not ${want}`);
      const shadedAfterDrag = await page.evaluate(() => window.g722Report.shaded.concealed.lost);
      check(shadedAfterDrag.every(([a, b]) => b * 0.01 >= dragged.v.x0 - 0.01 && a * 0.01 <= dragged.v.x1 + 0.01),
            `${label}: shading outside the dragged view`);
      await page.click('#zoom-all');
    }

    const shot = await page.screenshot({ fullPage: true });
    const busy = pngBusyness(shot);
    check(busy > 0.02, `${label}: screenshot looks blank (${(busy * 100).toFixed(2)} % of pixels differ)`);
    if (n === 0 && screenshot) writeFileSync(screenshot, shot);
    if (info.capture && captureShot && !captureShotTaken) {
      writeFileSync(captureShot, shot);
      captureShotTaken = true;
    }
    if (timing) {
      // Redraws of the view: the whole signal, then zooms in by halves to a tenth of a second
      // around the middle, and back.
      // Timed up to a task after the call, so that the charts' batched redraws are included.
      const redraw = await page.evaluate(async () => {
        const r = window.g722Report, d = r.data.samples / r.data.sampleRate, times = [];
        const spans = [];
        for (let s = d; s > 0.1; s /= 2) spans.push(s);
        for (const s of spans.concat(spans.slice().reverse())) {
          const t0 = performance.now();
          r.setView(d / 2 - s / 2, d / 2 + s / 2);
          await new Promise((done) => setTimeout(done, 0));
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        return { median: times[times.length >> 1], max: times[times.length - 1], n: times.length };
      });
      const size = readFileSync(file).length;
      console.log(`${file}: ${(size / 1e6).toFixed(2)} MB, ready after ${renderMs} ms, ` +
                  `view redraw median ${redraw.median.toFixed(1)} ms, max ${redraw.max.toFixed(1)} ms ` +
                  `over ${redraw.n} zooms`);
    }
    await context.close();
  }
} finally {
  await browser.close();
}
if (failures.length) {
  for (const f of failures) console.error('FAIL ' + f);
  process.exit(1);
}
console.log(`${pages.length} pages checked`);
