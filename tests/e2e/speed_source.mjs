// A loopback stand-in for one of the real speed sources. The executable reads
// no settings, so it runs in a mount namespace of its own where /etc/hosts
// sends the source's name to 127.0.0.1 and the CA bundle holds only a
// certificate made here for that name: the program's real HTTPS download and
// its probes to port 443, all on loopback.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sourceName = 'Linode (DE)';
const sourceHost = 'speedtest.frankfurt.linode.com';
const sourcePath = '/100MB-frankfurt.bin';
const caBundle = '/etc/ssl/certs/ca-certificates.crt';

// Returns the executable to start in place of exe, the paths asked for, and close().
export async function loopbackSpeedSource(exe) {
  const dir = mkdtempSync(join(tmpdir(), 'linkweft-source-'));
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', `/CN=${sourceHost}`, '-addext', `subjectAltName=DNS:${sourceHost}`,
  ], { stdio: 'ignore' });
  const hosts = join(dir, 'hosts');
  writeFileSync(hosts, `127.0.0.1 localhost\n127.0.0.1 ${sourceHost}\n`);
  const wrapper = join(dir, 'linkweft');
  // unshare and sh exec in turn, so the program keeps the wrapper's process id.
  writeFileSync(wrapper, [
    '#!/bin/sh',
    `exec unshare --mount sh -c 'mount --bind "$1" /etc/hosts && mount --bind "$2" ${caBundle} && exec "$3"' \\`,
    `  sh '${hosts}' '${cert}' '${exe}'`,
    '',
  ].join('\n'));
  chmodSync(wrapper, 0o755);

  const requests = [];
  const server = https.createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    requests.push(req.url);
    if (req.url !== sourcePath) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    // At most about 50 Mbit/s: enough to measure, little load on a shared machine.
    const chunk = Buffer.alloc(65536, 'x');
    const timer = setInterval(() => {
      if (!res.writableNeedDrain) res.write(chunk);
    }, 10);
    res.on('close', () => clearInterval(timer));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(443, '127.0.0.1', resolve);
  });
  return {
    exe: wrapper,
    requests,
    close() {
      server.closeAllConnections();
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
