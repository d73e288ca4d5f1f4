// Loopback stand-ins for the real speed sources: Cloudflare, which takes
// uploads, and Linode, which only serves a file. The executable reads no
// settings, so it runs in a mount namespace of its own where /etc/hosts sends
// the sources' names to 127.0.0.1 and the CA bundle holds only a certificate
// made here for those names: the program's real HTTPS transfers and its
// probes to port 443, all on loopback.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sourceName = 'Linode (DE)';
export const uploadSourceName = 'Cloudflare';
const fileHost = 'speedtest.frankfurt.linode.com';
const filePath = '/100MB-frankfurt.bin';
const cloudflareHost = 'speed.cloudflare.com';
const caBundle = '/etc/ssl/certs/ca-certificates.crt';

// One shared line for each direction, paced in slices of 10 ms: the streams
// share it as they would share a real line, and a shared machine carries
// little load. Mbit/s.
const tickMs = 10;

function pacedLine(mbps) {
  const perTick = Math.round((mbps * 1e6 / 8) * (tickMs / 1000));
  const waiting = new Set();
  let budget = perTick;
  const timer = setInterval(() => {
    // What a reader took beyond its slice is owed by the next one.
    budget = Math.min(perTick, budget + perTick);
    for (const wake of [...waiting]) {
      if (budget <= 0) break;
      waiting.delete(wake);
      wake();
    }
  }, tickMs);
  return {
    // Takes up to `want` bytes of this slice; 0 when the slice is spent.
    take(want) {
      const given = Math.max(0, Math.min(want, budget));
      budget -= given;
      return given;
    },
    // Counts bytes already read; false when the slice is spent.
    spend(n) {
      budget -= n;
      return budget > 0;
    },
    wait(wake) {
      waiting.add(wake);
    },
    forget(wake) {
      waiting.delete(wake);
    },
    close() {
      clearInterval(timer);
    },
  };
}

const chunk = Buffer.alloc(16384, 'x');

// Sends `size` bytes (or without end when size is null) at the line's pace.
function sendPaced(res, line, size) {
  let left = size;
  const wake = () => {
    while (left === null || left > 0) {
      const n = line.take(left === null ? chunk.length : Math.min(left, chunk.length));
      if (!n) {
        line.wait(wake);
        return;
      }
      if (left !== null) left -= n;
      if (!res.write(chunk.subarray(0, n))) {
        res.once('drain', wake);
        return;
      }
    }
    res.end();
  };
  res.on('close', () => line.forget(wake));
  wake();
}

// Reads and discards a body at the line's pace, counting its bytes: reading waits while the
// slice is spent, and the sender's window fills as on a real line.
function receivePaced(req, line, seen, done) {
  const wake = () => req.resume();
  req.on('data', (data) => {
    seen.bytes += data.length;
    if (!line.spend(data.length)) {
      req.pause();
      line.wait(wake);
    }
  });
  req.on('end', done);
  req.on('close', () => line.forget(wake));
}

// Returns the executable to start in place of exe, the requests seen
// ({host, method, path, bytes}), how many are still being served, and
// close(). Rates in Mbit/s.
export async function loopbackSpeedSource(exe, { downMbps = 80, upMbps = 40 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'linkweft-source-'));
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', `/CN=${fileHost}`, '-addext', `subjectAltName=DNS:${fileHost},DNS:${cloudflareHost}`,
  ], { stdio: 'ignore' });
  const hosts = join(dir, 'hosts');
  writeFileSync(hosts, `127.0.0.1 localhost\n127.0.0.1 ${fileHost}\n127.0.0.1 ${cloudflareHost}\n`);
  const wrapper = join(dir, 'linkweft');
  // unshare and sh exec in turn, so the program keeps the wrapper's process id.
  writeFileSync(wrapper, [
    '#!/bin/sh',
    `exec unshare --mount sh -c 'mount --bind "$1" /etc/hosts && mount --bind "$2" ${caBundle} && exec "$3"' \\`,
    `  sh '${hosts}' '${cert}' '${exe}'`,
    '',
  ].join('\n'));
  chmodSync(wrapper, 0o755);

  const down = pacedLine(downMbps);
  const up = pacedLine(upMbps);
  const requests = [];
  const inFlight = new Set();
  const server = https.createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    inFlight.add(res);
    res.on('close', () => inFlight.delete(res));
    const host = String(req.headers.host ?? '').replace(/:443$/, '');
    const url = new URL(req.url, 'https://' + (host || 'none'));
    const seen = { host, method: req.method, path: url.pathname, bytes: 0 };
    requests.push(seen);
    if (host === fileHost && req.method === 'GET' && url.pathname === filePath) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      sendPaced(res, down, null);
      return;
    }
    if (host === cloudflareHost && req.method === 'GET' && url.pathname === '/__down') {
      const size = Number(url.searchParams.get('bytes'));
      if (!Number.isSafeInteger(size) || size < 0) {
        res.writeHead(400).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size });
      sendPaced(res, down, size);
      return;
    }
    if (host === cloudflareHost && req.method === 'POST' && url.pathname === '/__up') {
      receivePaced(req, up, seen, () => res.writeHead(200, { 'Content-Type': 'text/plain' }).end('ok'));
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(443, '127.0.0.1', resolve);
  });
  return {
    exe: wrapper,
    requests,
    openStreams: () => inFlight.size,
    close() {
      down.close();
      up.close();
      server.closeAllConnections();
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
