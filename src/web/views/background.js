// The drifting web of amber points behind everything. The dark fill and the
// two glows never move, so the canvas element's own background paints them
// (see style.css) and each frame only clears and draws the points and lines.

const particleCount = 70;
const linkDistance = 140;
// Lines are drawn in a few opacity steps, one path per step, instead of one
// stroke per pair: the same picture for a fraction of the drawing calls.
const linkSteps = 8;
// Particle speeds are steps per frame of a 60 Hz screen, whatever the rate
// the web is actually drawn at.
const screenFrameMs = 1000 / 60;

// The web on the given canvas; step(ms) moves it on by that much time and draws it.
export function createBackground(canvas) {
  const g = canvas.getContext('2d');
  let width = 0;
  let height = 0;
  let particles = [];

  function place() {
    width = window.innerWidth;
    height = window.innerHeight;
    canvas.width = width;
    canvas.height = height;
    particles = [];
    for (let i = 0; i < particleCount; i++) {
      particles.push({
        x: Math.random() * width,
        y: Math.random() * height,
        dx: (Math.random() * 2 - 1) * 0.125,
        dy: (Math.random() * 2 - 1) * 0.125,
      });
    }
  }

  function move(ms) {
    const frames = ms / screenFrameMs;
    for (const p of particles) {
      p.x += p.dx * frames;
      p.y += p.dy * frames;
      if (p.x < 0 || p.x > width) p.dx = -p.dx;
      if (p.y < 0 || p.y > height) p.dy = -p.dy;
    }
  }

  function draw() {
    g.clearRect(0, 0, width, height);
    const paths = [];
    for (let s = 0; s < linkSteps; s++) paths.push(new Path2D());
    const limit = linkDistance * linkDistance;
    for (let i = 0; i < particles.length; i++) {
      const a = particles[i];
      for (let j = i + 1; j < particles.length; j++) {
        const b = particles[j];
        const dx = a.x - b.x;
        const dy = a.y - b.y;
        const d2 = dx * dx + dy * dy;
        if (d2 >= limit) continue;
        const closeness = 1 - Math.sqrt(d2) / linkDistance;
        const step = Math.min(linkSteps - 1, Math.floor(closeness * linkSteps));
        paths[step].moveTo(a.x, a.y);
        paths[step].lineTo(b.x, b.y);
      }
    }
    g.lineWidth = 1;
    for (let s = 0; s < linkSteps; s++) {
      g.strokeStyle = `rgba(232,176,74,${(((s + 0.5) / linkSteps) * 0.08).toFixed(4)})`;
      g.stroke(paths[s]);
    }
    g.fillStyle = '#e8b04a40';
    for (const p of particles) g.fillRect(p.x, p.y, 1.5, 1.5);
  }

  place();
  window.addEventListener('resize', () => {
    place();
    draw();
  });
  return {
    step(ms) {
      move(ms);
      draw();
    },
  };
}
