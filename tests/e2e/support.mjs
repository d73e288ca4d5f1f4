// What the page tests share: the real executable on a loopback port, loopback
// targets that accept, refuse or never answer, and a fresh headless Chromium.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.LINKWEFT_CHROMIUM || '/usr/bin/chromium';

const bannerPattern = /^OSPRELL LinkWeft running at (http:\/\/127\.0\.0\.1:(\d+))$/;

// Starts the executable without a graphical session (so it opens no browser)
// and removes every default target before anything could probe them.
// `extraEnv` adds variables, such as LINKWEFT_DEMO.
export async function startApp(exe, extraEnv = {}) {
  const env = { ...process.env, ...extraEnv };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(exe, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no banner within 10 s')), 10000);
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = bannerPattern.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error('unexpected banner: ' + line));
    });
    child.once('exit', () => reject(new Error('the executable ended before its banner')));
  });
  const app = {
    base,
    child,
    exited,
    async get(path) {
      const answer = await fetch(base + path, { cache: 'no-store' });
      return answer.json();
    },
    async post(path, body) {
      const answer = await fetch(base + path, { method: 'POST', body: JSON.stringify(body) });
      return answer.json();
    },
    state() {
      return app.get('/api/state');
    },
    async running() {
      return child.exitCode === null && child.signalCode === null;
    },
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
  for (const s of (await app.state()).stats) await app.get('/api/remove?id=' + encodeURIComponent(s.id));
  const left = (await app.state()).stats.length;
  if (left !== 0) throw new Error(`${left} default targets left after removal`);
  return app;
}

function listen(server, options) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options, () => resolve(server.address().port));
  });
}

// A port that accepts every connection.
export async function openPort() {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
  });
  const port = await listen(server, { host: '127.0.0.1', port: 0 });
  return {
    port,
    close() {
      for (const socket of sockets) socket.destroy();
      server.close();
    },
  };
}

// A port nobody listens on: bound once to learn a free number, then released.
export async function refusedPort() {
  const server = net.createServer();
  const port = await listen(server, { host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => server.close(resolve));
  return { port, close() {} };
}

// A listener that never accepts, with its accept queue filled so that further
// SYNs are dropped and every connect runs into its time limit. Node always
// accepts, so a small Python helper holds the socket.
const silentHelper = `
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(0)
port = server.getsockname()[1]
fillers = []
for _ in range(8):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(("127.0.0.1", port))
    fillers.append(c)
print(port, flush=True)
sys.stdin.read()
`;

export async function silentPort() {
  const helper = spawn('python3', ['-c', silentHelper], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: helper.stdout }).once('line', (line) => resolve(Number(line)));
    helper.once('error', reject);
  });
  // Give the kernel a moment to settle the fillers into the full queue.
  await new Promise((resolve) => setTimeout(resolve, 200));
  return {
    port,
    close() {
      helper.stdin.end();
      helper.kill();
    },
  };
}

// No name lookups at all: anything that is not loopback fails at once inside the browser.
export const browserArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

// A fresh profile each time, or `options.profile`, a folder that outlives the browser.
export async function launchBrowser(options = {}) {
  const profile = options.profile || mkdtempSync(join(tmpdir(), 'linkweft-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    acceptDownloads: true,
    viewport: options.viewport || { width: 1400, height: 900 },
    args: options.args || browserArgs,
  });
  const page = context.pages()[0] || (await context.newPage());
  return {
    context,
    page,
    profile,
    async close() {
      await context.close().catch(() => {});
      if (!options.profile) rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls check() until it returns a truthy value or the limit runs out.
export async function waitFor(check, limit = 10000, what = 'condition') {
  const end = Date.now() + limit;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// In the page: an element's text (the element or a selector) with each
// pictogram (inline SVG) written as its name in brackets, so "[play] Start"
// says which one is drawn.
export function pageLabel(target) {
  const node = typeof target === 'string' ? document.querySelector(target) : target;
  if (!node) return null;
  let out = '';
  const walk = (parent) => {
    for (const child of parent.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) out += child.data;
      else if (child.dataset && child.dataset.icon) out += `[${child.dataset.icon}]` + (child.nextSibling ? ' ' : '');
      else walk(child);
    }
  };
  walk(node);
  return out;
}

export const label = (page, selector) => page.evaluate(pageLabel, selector);

export function waitForLabel(page, selector, expected, options) {
  return page.waitForFunction(`(${pageLabel})(${JSON.stringify(selector)}) === ${JSON.stringify(expected)}`,
    null, options);
}

// A picture of the whole page into the folder LINKWEFT_E2E_SHOTS names (none
// without it): the window made as tall as the page, so the fixed background
// covers all of it.
export async function shootPage(page, name) {
  const folder = process.env.LINKWEFT_E2E_SHOTS || '';
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  const size = page.viewportSize();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewportSize({ width: size.width, height });
  await sleep(700);
  await page.screenshot({ path: join(folder, name) });
  await page.setViewportSize(size);
}
