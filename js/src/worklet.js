// SPDX-License-Identifier: Apache-2.0
// An AudioWorkletProcessor, 'g722-pcm-player', that plays the Int16Array chunks posted to its
// port in order, and silence when it runs dry. Run the context at 16 kHz:
//   const ctx = new AudioContext({ sampleRate: 16000 });
//   await ctx.audioWorklet.addModule(new URL('g722-wasm/worklet.js', import.meta.url));
//   const player = new AudioWorkletNode(ctx, 'g722-pcm-player');
//   player.connect(ctx.destination);
//   player.port.postMessage(receiver.pull(performance.now()));
// The port reports { played, underruns, queued } (in samples, underruns in render quanta) about
// ten times a second.
class PcmPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.at = 0;
    this.queued = 0;
    this.played = 0;
    this.underruns = 0;
    this.quanta = 0;
    this.port.onmessage = (e) => {
      if (e.data instanceof Int16Array && e.data.length > 0) {
        this.queue.push(e.data);
        this.queued += e.data.length;
      }
    };
  }

  process(inputs, outputs) {
    const channels = outputs[0];
    const out = channels[0];
    let i = 0;
    while (i < out.length && this.queue.length) {
      const chunk = this.queue[0];
      const n = Math.min(out.length - i, chunk.length - this.at);
      for (let k = 0; k < n; k++) out[i + k] = chunk[this.at + k] / 32768;
      i += n;
      this.at += n;
      if (this.at === chunk.length) {
        this.queue.shift();
        this.at = 0;
      }
    }
    if (i < out.length) {
      if (this.played > 0) this.underruns++;
      out.fill(0, i);
    }
    for (let c = 1; c < channels.length; c++) channels[c].set(out);
    this.played += i;
    this.queued -= i;
    if (++this.quanta % 12 === 0) this.port.postMessage({ played: this.played, underruns: this.underruns, queued: this.queued });
    return true;
  }
}

registerProcessor('g722-pcm-player', PcmPlayer);
