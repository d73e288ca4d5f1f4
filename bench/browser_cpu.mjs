// CPU seconds used so far by every process of one headless browser (renderer,
// GPU process doing the compositing, browser), from /proc: what the page costs
// the machine, beyond its main thread.
import { readdirSync, readFileSync } from 'node:fs';

const tick = 100; // USER_HZ on Linux

// Chromium's helper processes do not all repeat the profile on their command line.
function isChildOfProfile(pid, profile) {
  for (let depth = 0; depth < 4; depth++) {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    pid = stat.split(') ')[1].split(' ')[1];
    if (pid === '0' || pid === '1') return false;
    if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) return true;
  }
  return false;
}

export function browserCpuSeconds(profile) {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes(profile) && !cmdline.includes('--type=')) continue;
      if (!cmdline.includes(profile) && !isChildOfProfile(pid, profile)) continue;
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      total += (Number(fields[11]) + Number(fields[12])) / tick;
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}
