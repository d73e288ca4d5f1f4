// Everything that moves by itself on the dashboard (the background web, the
// logo's pulse and the score card's sweeping band) moves on one clock of a few
// frames a second, not at the screen's rate. Without a GPU every frame the
// browser composes costs about as much as the page's whole work on a poll, and
// this motion is slow and faint enough that the eye sees no difference. One
// clock puts all three into the same frames. Nothing moves while nobody is
// looking or the system asks for less motion (core/presence.js): the web stays
// as last drawn, the dot at full size and the band out of sight.
import { $ } from '../core/dom.js';
import { view } from '../core/nav.js';
import { moving, onWatchedChange } from '../core/presence.js';
import { createBackground } from './background.js';

// Measured without a GPU (bench/page_load.mjs): each composed frame of the web
// costs most, each of the dot and band still a share, so five a second.
const motionFrameMs = 1000 / 5;
// The web drifts a pixel a second or so; every second frame is plenty for it.
const backgroundEvery = 2;
const pulseMs = 1600;
const sweepMs = 3000;

export function startMotion() {
  const canvas = $('bg');
  const background = createBackground(canvas);
  const logo = document.querySelector('.logo-dot');
  const scoreCard = document.querySelector('.score-card');
  let timeout = 0;
  let request = 0;
  let last = performance.now();
  let tick = 0;

  function frame(now) {
    request = 0;
    // After quitting the page is gone; drawing on would only burn power.
    if (!canvas.isConnected) return;
    if (tick++ % backgroundEvery === 0) {
      // The first step after a pause moves the web by one step, not the whole pause.
      background.step(Math.min(Math.max(0, now - last), 2 * backgroundEvery * motionFrameMs));
      last = now;
    }
    // Mid-cycle the dot is at 70 % of its size and 60 % opacity, eased in and out.
    const pulse = (1 - Math.cos((2 * Math.PI * (now % pulseMs)) / pulseMs)) / 2;
    logo.style.transform = `scale(${(1 - 0.3 * pulse).toFixed(3)})`;
    logo.style.opacity = (1 - 0.4 * pulse).toFixed(3);
    // The band is there only while the monitor runs.
    if (document.body.classList.contains('running') && view === 'net') {
      const sweep = -100 + (200 * (now % sweepMs)) / sweepMs;
      scoreCard.style.setProperty('--sweep', sweep.toFixed(1) + '%');
    }
    schedule();
  }

  function schedule() {
    if (timeout || request || !moving()) return;
    timeout = setTimeout(() => {
      timeout = 0;
      request = requestAnimationFrame(frame);
    }, motionFrameMs);
  }

  function rest() {
    clearTimeout(timeout);
    cancelAnimationFrame(request);
    timeout = 0;
    request = 0;
    logo.style.transform = '';
    logo.style.opacity = '';
    scoreCard.style.removeProperty('--sweep');
  }

  onWatchedChange(() => {
    if (moving()) schedule();
    else rest();
  });
  // The web is there from the start, moving or not.
  background.step(0);
  if (moving()) request = requestAnimationFrame(frame);
}
