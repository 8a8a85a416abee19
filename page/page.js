// SPDX-License-Identifier: Apache-2.0
// The report page: charts of the data in #g722-data, drawn with uPlot. Only what is in view is
// handed to the charts: per-interval minimum and maximum when zoomed out, full samples where
// the page has them and the view is short.
(function () {
  'use strict';
  const D = JSON.parse(document.getElementById('g722-data').textContent);
  const FS = D.frameSamples, SR = D.sampleRate, FRAME_S = FS / SR;
  const FRAMES = D.frames;
  const DURATION = Math.max(D.samples / SR, FRAME_S);
  // A capture has the decoded signal only: no input, no loss-free decode, no segmental SNR.
  const CAPTURE = !!D.capture;
  const SIGNALS = D.signals || ['input', 'lossFree', 'concealed'];
  const SPECS = CAPTURE ? ['concealed'] : ['input', 'concealed'];
  const LABELS = { input: 'input', lossFree: 'loss-free', concealed: CAPTURE ? 'decoded' : 'concealed' };
  const IDS = { input: 'input', lossFree: 'lossfree', concealed: 'concealed' };
  const COLOURS = { input: '#4a4a4a', lossFree: '#2a6fdb', concealed: '#d9480f' };
  const LOST_FILL = 'rgba(224, 69, 69, 0.28)', AFTER_FILL = 'rgba(240, 160, 0, 0.8)';
  const NO_SEG = -32768;
  const MAX_RAW_SAMPLES = 24000, MAX_BUCKETS = 1500, MIN_SPAN = 0.01;

  function bytes(text) {
    const bin = atob(text);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  function int16(text) {
    const b = bytes(text);
    return new Int16Array(b.buffer, 0, b.length >> 1);
  }

  const env = {};
  for (const s of SIGNALS) env[s] = int16(D.envelope[s]);
  const seg = D.segSnr ? int16(D.segSnr) : null;
  const maybeBytes = (text) => (text ? bytes(text) : null);
  const bursts = D.bursts.map(([start, length, mean, worst, level, audibility], i) =>
    ({ index: i, start, length, mean, worst, level, audibility }));
  let peak = 1;
  for (const s of SIGNALS) for (const v of env[s]) peak = Math.max(peak, Math.abs(v));

  // Stretches with full samples: the embedded audio (read back from its WAV data) and the
  // spans kept around the worst bursts.
  const clips = [];
  if (D.audio.frames > 0) {
    const clip = { start: 0, frames: D.audio.frames, samples: D.audio.samples,
                   specInput: maybeBytes(D.audio.specInput), specConcealed: bytes(D.audio.specConcealed) };
    for (const s of SIGNALS) {
      const src = document.getElementById('audio-' + IDS[s]).getAttribute('src');
      const wav = bytes(src.slice(src.indexOf(',') + 1));
      clip[s] = new Int16Array(wav.buffer.slice(44, 44 + 2 * D.audio.samples));
    }
    clips.push(clip);
  }
  for (const d of D.details) {
    const clip = { start: d.start, frames: d.frames, burst: d.burst, specInput: maybeBytes(d.specInput),
                   specConcealed: bytes(d.specConcealed), urls: {} };
    for (const s of SIGNALS) clip[s] = int16(d[s]);
    clip.samples = clip[SIGNALS[0]].length;
    clips.push(clip);
  }
  function clipFor(f0, f1) {
    for (const c of clips) if (f0 >= c.start && f1 <= c.start + c.frames) return c;
    return null;
  }
  // The kept span around a burst beyond the embedded audio, as a WAV the page can play.
  function detailClipOf(b) {
    for (const c of clips) if (c.urls && b.start >= c.start && b.start < c.start + c.frames) return c;
    return null;
  }
  function clipUrl(clip, signal) {
    if (!clip.urls[signal]) {
      const pcm = clip[signal], wav = new DataView(new ArrayBuffer(44 + 2 * pcm.length));
      const text = (at, t) => { for (let i = 0; i < 4; i++) wav.setUint8(at + i, t.charCodeAt(i)); };
      text(0, 'RIFF'); wav.setUint32(4, 36 + 2 * pcm.length, true); text(8, 'WAVE'); text(12, 'fmt ');
      wav.setUint32(16, 16, true); wav.setUint16(20, 1, true); wav.setUint16(22, 1, true);
      wav.setUint32(24, SR, true); wav.setUint32(28, 2 * SR, true); wav.setUint16(32, 2, true);
      wav.setUint16(34, 16, true); text(36, 'data'); wav.setUint32(40, 2 * pcm.length, true);
      for (let i = 0; i < pcm.length; i++) wav.setInt16(44 + 2 * i, pcm[i], true);
      clip.urls[signal] = URL.createObjectURL(new Blob([wav.buffer], { type: 'audio/wav' }));
    }
    return clip.urls[signal];
  }
  const clipPlayer = new Audio();

  function timeText(t) {
    const m = Math.floor(t / 60), s = t - 60 * m;
    return (m > 0 ? m + ':' + (s < 10 ? '0' : '') + s.toFixed(3) : s.toFixed(3) + ' s');
  }

  // ---- the view on the time axis ----
  let view = { x0: 0, x1: DURATION };
  const charts = [];   // every chart on the shared time axis
  let applying = false;

  function frameRange(x0, x1) {
    return [Math.max(0, Math.floor(x0 / FRAME_S)), Math.min(FRAMES, Math.ceil(x1 / FRAME_S))];
  }

  // Waveform data for the view: [x, min, max] of one signal.
  function waveData(signal, x0, x1) {
    const [f0, f1] = frameRange(x0, x1);
    const clip = clipFor(f0, f1);
    if (clip && (x1 - x0) * SR <= MAX_RAW_SAMPLES) {
      const base = clip.start * FS;
      const s0 = Math.max(0, Math.floor(x0 * SR) - base);
      const s1 = Math.min(clip.samples, Math.ceil(x1 * SR) + 1 - base);
      const xs = [], ys = [];
      for (let i = s0; i < s1; i++) { xs.push((base + i) / SR); ys.push(clip[signal][i]); }
      return [xs, ys, ys];
    }
    const e = env[signal];
    const per = Math.max(1, Math.ceil((f1 - f0) / MAX_BUCKETS));
    const xs = [], lo = [], hi = [];
    for (let f = f0; f < f1; f += per) {
      let a = 32767, b = -32768;
      const end = Math.min(f1, f + per);
      for (let k = f; k < end; k++) { a = Math.min(a, e[2 * k]); b = Math.max(b, e[2 * k + 1]); }
      xs.push(f * FRAME_S); lo.push(a); hi.push(b);
      xs.push(end * FRAME_S); lo.push(a); hi.push(b);
    }
    return [xs, lo, hi];
  }

  // Segmental SNR for the view: the worst frame of each interval.
  function segData(x0, x1) {
    const [f0, f1] = frameRange(x0, x1);
    const per = Math.max(1, Math.ceil((f1 - f0) / MAX_BUCKETS));
    const xs = [], ys = [];
    for (let f = f0; f < f1; f += per) {
      let w = null;
      const end = Math.min(f1, f + per);
      for (let k = f; k < end; k++) if (seg[k] !== NO_SEG) w = w === null ? seg[k] : Math.min(w, seg[k]);
      const v = w === null ? null : w / 100;
      xs.push(f * FRAME_S); ys.push(v);
      xs.push(end * FRAME_S); ys.push(v);
    }
    return [xs, ys];
  }

  // Lost frames under each chart on the time axis, and the first frame after each burst; what
  // was shaded is recorded, in frames, for anyone who checks the page.
  const shaded = {};
  function shadeHook(name) {
    return (u) => {
      const ctx = u.ctx, { left, top, width, height } = u.bbox;
      const x0 = u.scales.x.min, x1 = u.scales.x.max;
      const lost = [], after = [];
      // Zoomed out to less than a pixel per frame, the shading keeps to a lane along the top so
      // that the signal stays visible under thousands of bursts.
      const dense = (x1 - x0) / FRAME_S > width;
      const lane = Math.min(height, 10 * devicePixelRatio);
      ctx.save();
      ctx.beginPath(); ctx.rect(left, top, width, height); ctx.clip();
      for (const b of bursts) {
        const t0 = b.start * FRAME_S, t1 = (b.start + b.length) * FRAME_S;
        if (t1 < x0 || t0 > x1) continue;
        const p0 = u.valToPos(t0, 'x', true), p1 = u.valToPos(t1, 'x', true);
        ctx.fillStyle = LOST_FILL;
        ctx.fillRect(p0, top, Math.max(1, p1 - p0), dense ? lane : height);
        lost.push([b.start, b.start + b.length]);
        if (b.start + b.length < FRAMES) {
          const p2 = u.valToPos(t1 + FRAME_S, 'x', true);
          ctx.fillStyle = AFTER_FILL;
          ctx.fillRect(p1, top + height - 6, Math.max(2, p2 - p1), 6);
          after.push(b.start + b.length);
        }
      }
      ctx.restore();
      shaded[name] = { lost, after };
    };
  }

  function chartWidth(el) { return Math.max(300, el.clientWidth || document.body.clientWidth - 40); }

  function onScale(u) {
    if (applying) return;
    const x0 = u.scales.x.min, x1 = u.scales.x.max;
    if (x0 == null || x1 == null) return;
    if (Math.abs(x0 - view.x0) < 1e-9 && Math.abs(x1 - view.x1) < 1e-9) return;
    Promise.resolve().then(() => setView(x0, x1));
  }

  function timeChart(el, opts, data, name) {
    const mouse = { x: 0, y: 0 };
    const u = new uPlot(Object.assign({
      width: chartWidth(el),
      padding: [8, 28, 0, 0],
      legend: { show: false },
      cursor: { drag: { x: true, y: false, setScale: true }, bind: { dblclick: () => null } },
      hooks: { drawClear: [shadeHook(name)], setScale: [onScale] },
    }, opts), data, el);
    u.over.addEventListener('dblclick', () => setView(0, DURATION));
    u.over.addEventListener('wheel', (e) => {
      e.preventDefault();
      const span = view.x1 - view.x0;
      if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
        const d = (e.deltaX || e.deltaY) > 0 ? 0.2 : -0.2;
        setView(view.x0 + d * span, view.x1 + d * span);
      } else {
        const at = u.posToVal(e.offsetX, 'x');
        const k = e.deltaY > 0 ? 1.25 : 0.8;
        setView(at - (at - view.x0) * k, at + (view.x1 - at) * k);
      }
    }, { passive: false });
    u.over.addEventListener('mousedown', (e) => { mouse.x = e.clientX; mouse.y = e.clientY; });
    u.over.addEventListener('click', (e) => {
      if (Math.abs(e.clientX - mouse.x) > 3) return;  // the end of a drag
      const t = u.posToVal(e.offsetX, 'x');
      const slack = (view.x1 - view.x0) / Math.max(1, u.bbox.width) * 3 * devicePixelRatio;
      let best = null, bestGap = Infinity;
      for (const b of bursts) {
        const t0 = b.start * FRAME_S, t1 = (b.start + b.length) * FRAME_S;
        const gap = t < t0 ? t0 - t : t > t1 ? t - t1 : 0;
        if (gap <= slack && gap < bestGap) { best = b; bestGap = gap; }
      }
      if (best) selectBurst(best.index, false);
    });
    charts.push(u);
    return u;
  }

  function axisTime(show) {
    const text = (v) => (v >= 60 ? Math.floor(v / 60) + ':' + (v % 60 < 10 ? '0' : '') + +(v % 60).toFixed(3)
                                 : +v.toFixed(4) + ' s');
    return { show, size: show ? 30 : 0, values: (u, vals) => vals.map(text) };
  }
  const yLevel = { size: 56, values: (u, vals) => vals.map((v) => (v / 32768).toFixed(2)) };

  // ---- packet timeline of a capture ----
  // Events [time, jitter, kind, delay] in time order. Only the view's events go to the chart,
  // in at most 1500 groups when there are more: per group the largest jitter, the largest delay
  // of the packets on time and of the late ones, and whether one was lost.
  let packetChart = null, packetData = null;
  if (D.packets) {
    const sec = document.getElementById('packets');
    sec.hidden = false;
    const ev = D.packets.events;
    const T = Float64Array.from(ev, (e) => e[0]);
    const lowerBound = (t) => {
      let lo = 0, hi = T.length;
      while (lo < hi) { const m = (lo + hi) >> 1; if (T[m] < t) lo = m + 1; else hi = m; }
      return lo;
    };
    packetData = (x0, x1) => {
      const i0 = Math.max(0, lowerBound(x0) - 1), i1 = Math.min(ev.length, lowerBound(x1) + 1);
      const per = Math.max(1, Math.ceil((i1 - i0) / MAX_BUCKETS));
      const out = [[], [], [], [], []];
      const most = (a, v) => (a === null ? v : Math.max(a, v));
      for (let i = i0; i < i1; i += per) {
        let jitter = null, delay = null, late = null, lost = null;
        for (let k = i; k < Math.min(i1, i + per); k++) {
          const [, j, kind, d = j] = ev[k];
          jitter = most(jitter, j);
          if (kind === 0) delay = most(delay, d);
          else if (kind === 1) late = most(late, d);
          else lost = 0;
        }
        out[0].push(T[i]); out[1].push(jitter); out[2].push(delay); out[3].push(late); out[4].push(lost);
      }
      return out;
    };
    const gapHook = (u) => {
      const ctx = u.ctx, { top, height } = u.bbox;
      ctx.save();
      ctx.fillStyle = 'rgba(120, 120, 120, 0.25)';
      for (const [t, len] of D.packets.gaps) {
        const p0 = u.valToPos(t, 'x', true), p1 = u.valToPos(t + len, 'x', true);
        ctx.fillRect(p0, top, Math.max(1, p1 - p0), height);
      }
      ctx.restore();
    };
    const el = document.getElementById('packet-chart');
    packetChart = new uPlot({
      width: chartWidth(el), height: 140, legend: { show: true }, padding: [8, 28, 0, 0],
      scales: { x: { time: false, range: () => [view.x0, view.x1] } },
      axes: [axisTime(true), { size: 56, label: 'ms' }],
      series: [{}, { label: 'jitter (ms)', stroke: '#2a6fdb', spanGaps: true },
               { label: 'delay (ms)', stroke: '#4a4a4a', paths: () => null, points: { show: true, size: 3 } },
               { label: 'late', stroke: '#f0a000', paths: () => null, points: { show: true, size: 7 } },
               { label: 'lost', stroke: '#e04545', paths: () => null, points: { show: true, size: 7 } }],
      cursor: { drag: { x: true, y: false, setScale: true }, bind: { dblclick: () => null } },
      hooks: { drawClear: [gapHook, shadeHook('packets')], setScale: [onScale] },
    }, packetData(view.x0, view.x1), el);
    charts.push(packetChart);
  }

  // ---- waveforms, spectrograms, segmental SNR ----
  const waves = {};
  SIGNALS.forEach((s, i) => {
    const el = document.getElementById('wave-' + IDS[s]);
    const [xs, lo, hi] = waveData(s, view.x0, view.x1);
    waves[s] = timeChart(el, {
      height: 130,
      scales: { x: { time: false }, y: { range: [-peak * 1.05, peak * 1.05] } },
      axes: [axisTime(i === SIGNALS.length - 1), yLevel],
      series: [{}, { stroke: COLOURS[s], width: 1 }, { stroke: COLOURS[s], width: 1 }],
      bands: [{ series: [2, 1], fill: COLOURS[s] + '99' }],
    }, [xs, lo, hi], s);
  });
  const segEl = document.getElementById('segsnr');
  const segChart = seg && segEl ? timeChart(segEl, {
    height: 140,
    scales: { x: { time: false }, y: { range: [-12, 37] } },
    axes: [axisTime(true), { size: 56, values: (u, vals) => vals.map((v) => v + ' dB') }],
    series: [{}, { stroke: '#7b2cbf', width: 1.5, spanGaps: false }],
  }, segData(view.x0, view.x1), 'segsnr') : null;

  // Spectrograms: tiles of 256 columns, each made once into a canvas and drawn scaled.
  const LUT = (() => {
    const stops = [[13, 8, 35], [59, 47, 138], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
    const lut = new Uint8ClampedArray(256 * 3);
    for (let v = 0; v < 256; v++) {
      const t = v / 255 * 4, i = Math.min(3, Math.floor(t)), f = t - i;
      for (let k = 0; k < 3; k++) lut[3 * v + k] = Math.round(stops[i][k] + f * (stops[i + 1][k] - stops[i][k]));
    }
    return lut;
  })();
  const BINS = D.specBins, TILE = 256;
  const overview = { input: maybeBytes(D.overview.input), concealed: bytes(D.overview.concealed) };
  const tileCache = new Map();
  function tile(key, source, c0, c1) {
    let t = tileCache.get(key);
    if (t) return t;
    t = document.createElement('canvas');
    t.width = Math.max(1, c1 - c0); t.height = BINS;
    const g = t.getContext('2d'), img = g.createImageData(t.width, BINS);
    for (let c = c0; c < c1; c++)
      for (let b = 0; b < BINS; b++) {
        const v = source[c * BINS + b], o = 4 * ((BINS - 1 - b) * t.width + (c - c0));
        img.data[o] = LUT[3 * v]; img.data[o + 1] = LUT[3 * v + 1]; img.data[o + 2] = LUT[3 * v + 2];
        img.data[o + 3] = 255;
      }
    g.putImageData(img, 0, 0);
    tileCache.set(key, t);
    return t;
  }
  function drawSpectrogram(which) {
    const holder = document.getElementById('spectrogram-' + which);
    const canvas = holder.querySelector('canvas');
    const ref = waves[SIGNALS[0]], dpr = devicePixelRatio || 1;
    const left = ref.bbox.left / dpr, width = Math.max(1, ref.bbox.width / dpr);
    canvas.style.left = left + 'px';
    canvas.style.width = width + 'px';
    canvas.width = Math.round(width * dpr);
    canvas.height = Math.round(110 * dpr);
    const g = canvas.getContext('2d');
    g.fillStyle = '#0d0823'; g.fillRect(0, 0, canvas.width, canvas.height);
    const { x0, x1 } = view;
    const xOf = (t) => (t - x0) / (x1 - x0) * canvas.width;
    const [f0, f1] = frameRange(x0, x1);
    const clip = clipFor(f0, f1);
    let source, columns, frameOf, key;
    if (clip && f1 - f0 <= 4 * canvas.width) {
      source = which === 'input' ? clip.specInput : clip.specConcealed;
      columns = clip.frames; frameOf = (c) => clip.start + c; key = 'c' + clip.start;
    } else {
      source = overview[which]; columns = D.overview.columns;
      frameOf = (c) => Math.min(FRAMES, c * D.overview.hop); key = 'o';
    }
    g.imageSmoothingEnabled = (x1 - x0) / FRAME_S > canvas.width;
    for (let c0 = 0; c0 < columns; c0 += TILE) {
      const c1 = Math.min(columns, c0 + TILE);
      const t0 = frameOf(c0) * FRAME_S, t1 = (c1 === columns ? Math.min(FRAMES, frameOf(c1)) : frameOf(c1)) * FRAME_S;
      if (t1 < x0 || t0 > x1 || t1 <= t0) continue;
      g.drawImage(tile(which + key + ':' + c0, source, c0, c1), xOf(t0), 0, xOf(t1) - xOf(t0), canvas.height);
    }
  }

  const rangeEl = document.getElementById('range');
  function setView(x0, x1) {
    let span = Math.min(DURATION, Math.max(MIN_SPAN, x1 - x0));
    if (x1 - x0 < span) { const m = (x0 + x1) / 2; x0 = m - span / 2; }
    x0 = Math.max(0, Math.min(DURATION - span, x0));
    x1 = x0 + span;
    view = { x0, x1 };
    applying = true;
    try {
      for (const s of SIGNALS) {
        waves[s].setData(waveData(s, x0, x1), false);
        waves[s].setScale('x', { min: x0, max: x1 });
      }
      if (segChart) {
        segChart.setData(segData(x0, x1), false);
        segChart.setScale('x', { min: x0, max: x1 });
      }
      if (packetChart) {
        packetChart.setData(packetData(x0, x1), false);
        packetChart.setScale('x', { min: x0, max: x1 });
      }
    } finally {
      applying = false;
    }
    for (const which of SPECS) drawSpectrogram(which);
    rangeEl.textContent = timeText(x0) + ' to ' + timeText(x1) + ' of ' + timeText(DURATION);
  }

  document.getElementById('zoom-all').onclick = () => setView(0, DURATION);
  document.getElementById('zoom-in').onclick = () => {
    const m = (view.x0 + view.x1) / 2, h = (view.x1 - view.x0) / 4; setView(m - h, m + h);
  };
  document.getElementById('zoom-out').onclick = () => {
    const m = (view.x0 + view.x1) / 2, h = (view.x1 - view.x0); setView(m - h, m + h);
  };
  document.getElementById('pan-left').onclick = () => {
    const s = (view.x1 - view.x0) / 2; setView(view.x0 - s, view.x1 - s);
  };
  document.getElementById('pan-right').onclick = () => {
    const s = (view.x1 - view.x0) / 2; setView(view.x0 + s, view.x1 + s);
  };

  // ---- burst histogram ----
  const histEl = document.getElementById('histogram');
  const WHOLE = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000];
  if (D.histogram.length > 0) {
    const xs = D.histogram.map((h) => h[0]), ys = D.histogram.map((h) => h[1]);
    new uPlot({
      width: Math.min(600, chartWidth(histEl)), height: 180, legend: { show: false },
      scales: { x: { time: false, range: [Math.min(...xs) - 1, Math.max(...xs) + 1] },
                y: { range: [0, Math.max(...ys) * 1.1] } },
      axes: [{ label: 'burst length (frames)', size: 40, incrs: WHOLE }, { label: 'bursts', size: 50, incrs: WHOLE }],
      series: [{}, { fill: '#e04545aa', stroke: '#e04545', paths: uPlot.paths.bars({ size: [0.6, 40] }),
                     points: { show: false } }],
      cursor: { show: false },
    }, [xs, ys], histEl);
  } else {
    histEl.textContent = 'No frame was lost.';
  }

  // ---- burst detail and the worst bursts ----
  const detailEl = document.getElementById('detail-chart');
  const detailNote = document.getElementById('detail-note');
  const detailTitle = document.getElementById('detail-title');
  let detailChart = null;
  let selected = -1;
  const CONTEXT = 10, LONGEST = 80;

  function detailData(b) {
    const f0 = Math.max(0, b.start - CONTEXT);
    const f1 = Math.min(FRAMES, Math.min(b.start + b.length, b.start + LONGEST) + CONTEXT);
    let clip = clipFor(f0, f1);
    if (!clip) for (const c of clips) if (b.start >= c.start && b.start < c.start + c.frames) { clip = c; break; }
    if (clip) {
      const g0 = Math.max(f0, clip.start), g1 = Math.min(f1, clip.start + clip.frames);
      const xs = [], cols = SIGNALS.map(() => []);
      for (let i = (g0 - clip.start) * FS; i < Math.min(clip.samples, (g1 - clip.start) * FS); i++) {
        xs.push((clip.start * FS + i) / SR);
        SIGNALS.forEach((s, k) => cols[k].push(clip[s][i]));
      }
      return { data: [xs, ...cols], full: true, x0: g0 * FRAME_S, x1: g1 * FRAME_S };
    }
    const xs = [], cols = SIGNALS.map(() => []);
    for (let f = f0; f < f1; f++) {
      xs.push(f * FRAME_S);
      SIGNALS.forEach((s, k) => cols[k].push(Math.max(-env[s][2 * f], env[s][2 * f + 1])));
    }
    return { data: [xs, ...cols], full: false, x0: f0 * FRAME_S, x1: f1 * FRAME_S };
  }

  const playBar = document.getElementById('detail-play');
  let playSpan = [0, 0], playTimer = 0, playClip = null;
  const SIGNAL_OF = { input: 'input', lossfree: 'lossFree', concealed: 'concealed' };
  // Plays the second around the burst from the embedded audio, or the clip kept around it.
  function playAround(id, clip) {
    for (const a of document.querySelectorAll('#listen audio')) a.pause();
    clipPlayer.pause();
    clearTimeout(playTimer);
    if (clip) {
      clipPlayer.src = clipUrl(clip, SIGNAL_OF[id]);
      clipPlayer.play().catch(() => {});
      return;
    }
    const audio = document.getElementById('audio-' + id);
    audio.currentTime = playSpan[0];
    audio.play().catch(() => {});
    playTimer = setTimeout(() => audio.pause(), (playSpan[1] - playSpan[0]) * 1000);
  }
  for (const button of playBar.querySelectorAll('button'))
    button.onclick = () => playAround(button.dataset.signal, playClip);

  function selectBurst(i, zoom) {
    const b = bursts[i];
    if (!b) return;
    selected = i;
    const d = detailData(b);
    const opts = {
      width: chartWidth(detailEl), height: 260,
      scales: { x: { time: false, range: () => [d.x0, d.x1] }, y: { range: [-peak * 1.05, peak * 1.05] } },
      axes: [axisTime(true), yLevel],
      series: [{ label: 'time', value: (u, v) => (v == null ? '' : v.toFixed(4) + ' s') }].concat(
        SIGNALS.map((s) => ({ label: LABELS[s], stroke: COLOURS[s], width: 1.2 }))),
      hooks: { drawClear: [shadeHook('detail')] },
      cursor: { drag: { x: false, y: false } },
    };
    if (detailChart) detailChart.destroy();
    detailChart = new uPlot(opts, d.data, detailEl);
    detailTitle.textContent = '#' + (i + 1) + ' of ' + bursts.length + ': ' + timeText(b.start * FRAME_S) +
      ', ' + b.length + (b.length === 1 ? ' frame' : ' frames') + ' (' + b.length * 10 + ' ms)';
    detailNote.textContent = (d.full ? 'Full samples' : 'Full samples of this burst were not kept (only the start of ' +
      'the signal and the most audible bursts); drawn as the peak of each frame') +
      (b.length > LONGEST ? '; the first ' + LONGEST + ' frames of the burst are shown.' : '.') +
      (b.level == null ? '' : ' Level around it: ' + b.level.toFixed(1) + ' dBFS.') +
      (b.mean == null ? '' : ' Mean segmental SNR over the lost frames: ' + b.mean.toFixed(2) + ' dB.');
    for (const tr of worstBody.rows) tr.classList.toggle('selected', +tr.dataset.burst === i);
    // The embedded audio can play the second around the burst when it holds it.
    playSpan = [Math.max(0, b.start * FRAME_S - 0.5), (b.start + b.length) * FRAME_S + 0.5];
    const embedded = D.audio.frames > 0 && b.start < D.audio.frames;
    playClip = embedded ? null : detailClipOf(b);
    playBar.hidden = !(embedded || playClip);
    if (zoom !== false) {
      const pad = Math.max(0.1, (d.x1 - d.x0));
      setView(d.x0 - pad, d.x1 + pad);
    }
  }

  const worstBody = document.querySelector('#worst-bursts tbody');
  // A capture has nothing to compare with: no segmental SNR. Bursts rank by how audible the
  // loss is, in the order the page was given.
  if (CAPTURE) for (const b of bursts) b.mean = null;
  const ranked = (D.ranked || bursts.map((b) => b.index)).map((i) => bursts[i]);
  for (const b of ranked.slice(0, 20)) {
    const tr = worstBody.insertRow();
    tr.dataset.burst = b.index;
    const cells = [String(b.index + 1), timeText(b.start * FRAME_S), String(b.length),
                   b.level == null ? 'n/a' : b.level.toFixed(1) + ' dBFS',
                   b.audibility == null ? 'n/a' : b.audibility.toFixed(1) + ' dB'];
    if (!CAPTURE) {
      const w = seg[b.worst];
      cells.push(b.mean == null ? 'n/a' : b.mean.toFixed(2) + ' dB',
                 w === NO_SEG ? 'n/a' : timeText(b.worst * FRAME_S) + ': ' + (w / 100).toFixed(2) + ' dB');
    }
    for (const text of cells) tr.insertCell().textContent = text;
    const clipCell = tr.insertCell();
    const clip = D.audio.frames > 0 && b.start < D.audio.frames ? null : detailClipOf(b);
    if (clip || (D.audio.frames > 0 && b.start < D.audio.frames)) {
      const button = document.createElement('button');
      button.textContent = '\u25b6';
      button.title = 'listen around this burst';
      button.className = 'clip';
      button.onclick = (e) => {
        e.stopPropagation();
        playSpan = [Math.max(0, b.start * FRAME_S - 0.5), (b.start + b.length) * FRAME_S + 0.5];
        playAround('concealed', clip);
      };
      clipCell.appendChild(button);
    }
    tr.onclick = () => selectBurst(b.index);
  }
  if (bursts.length === 0) {
    detailNote.textContent = 'No frame was lost: nothing was concealed.';
    const tr = worstBody.insertRow();
    const td = tr.insertCell(); td.colSpan = CAPTURE ? 6 : 8; td.textContent = 'none';
  } else {
    selectBurst(ranked[0].index, false);
  }

  // One sentence on top: how much was lost and where the concealment did worst.
  const lostCount = bursts.reduce((n, b) => n + b.length, 0);
  const lead = document.getElementById('lead');
  const packetCounts = [0, 0, 0];
  if (D.packets) for (const e of D.packets.events) packetCounts[e[2]]++;
  const packetText = D.packets ? packetCounts[2] + ' packets lost and ' + packetCounts[1] + ' late at the jitter buffer. ' : '';
  if (CAPTURE) {
    const longest = bursts.reduce((m, b) => Math.max(m, b.length), 0);
    lead.textContent = packetText + (bursts.length === 0 ? 'No frame was concealed.'
      : lostCount + ' of ' + FRAMES + ' frames of the decoded signal (' + (100 * lostCount / Math.max(1, FRAMES)).toFixed(2) +
        ' %) were concealed in ' + bursts.length + (bursts.length === 1 ? ' burst' : ' bursts') + ', the longest ' +
        longest * 10 + ' ms. Concealed frames are shaded red below; click one, or a row of the worst bursts, for its detail.');
  } else if (bursts.length === 0) {
    lead.textContent = 'No frame was lost: the decoded signal is the loss-free decode.';
  } else {
    const longest = bursts.reduce((m, b) => Math.max(m, b.length), 0);
    const worst = ranked[0];
    lead.textContent = lostCount + ' of ' + FRAMES + ' frames (' + (100 * lostCount / Math.max(1, FRAMES)).toFixed(2) +
      ' %) were lost in ' + bursts.length + (bursts.length === 1 ? ' burst' : ' bursts') + ', the longest ' +
      longest * 10 + ' ms. The most audible loss is at ' + timeText(worst.start * FRAME_S) + ' (' +
      worst.length + (worst.length === 1 ? ' frame' : ' frames') + ' at ' + worst.level.toFixed(1) + ' dBFS' +
      (worst.mean == null ? '' : ', ' + worst.mean.toFixed(2) + ' dB segmental SNR against the loss-free decode') + '). ' +
      'Lost frames are shaded red below; click one, or a row of the worst bursts, for its detail.';
  }

  setView(0, DURATION);
  window.addEventListener('resize', () => {
    for (const u of charts) u.setSize({ width: chartWidth(u.root.parentNode), height: u.height });
    if (detailChart) detailChart.setSize({ width: chartWidth(detailEl), height: detailChart.height });
    setView(view.x0, view.x1);
  });

  // For scripts and tests: the data, the current view and what was shaded.
  window.g722Report = {
    data: D, bursts, shaded, clips: clips.length, ranked: () => ranked.map((b) => b.index), clipSource: () => clipPlayer.src,
    view: () => Object.assign({}, view), setView, selectBurst, selected: () => selected,
    lostFrames: () => { const out = []; for (const b of bursts) for (let f = b.start; f < b.start + b.length; f++) out.push(f); return out; },
  };
  document.body.dataset.ready = '1';
})();
