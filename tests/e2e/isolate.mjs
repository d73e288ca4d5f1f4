// Re-runs the calling script inside a network namespace of its own with only
// loopback up, so neither the program (connection info, speed test) nor the
// browser (web fonts) can send a packet off this machine. Returns only inside
// the namespace; outside it waits for the inner run and exits with its status.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export function ensureIsolated(scriptUrl, args) {
  if (process.env.LINKWEFT_ISOLATED === '1') return;
  const script = fileURLToPath(scriptUrl);
  const inner = 'ip link set lo up && exec "$0" "$@"';
  const env = { ...process.env, LINKWEFT_ISOLATED: '1' };
  // Root gets a plain network namespace; others try an unprivileged user namespace.
  for (const flags of [['--net'], ['--user', '--map-root-user', '--net']]) {
    const probe = spawnSync('unshare', [...flags, 'sh', '-c', 'ip link set lo up'], { stdio: 'ignore' });
    if (probe.status !== 0) continue;
    const run = spawnSync('unshare', [...flags, 'sh', '-c', inner, process.execPath, script, ...args], {
      stdio: 'inherit',
      env,
    });
    process.exit(run.status ?? 1);
  }
  console.error('cannot create a network namespace (unshare); refusing to run without one');
  process.exit(1);
}
