// A path for the page's route check, built from network namespaces. This
// process's own namespace (the isolated one of the e2e run) is the player's
// machine; behind it router A (private address, the home router), router B and
// router C (public test addresses), and the destination D. C drops every fourth
// echo that reaches it, both those that expire there and those passing on to D,
// so real loss starts at the third hop. A second address lies beyond D, which
// silently discards what is sent there, so a trace to it ends in silence. Only these addresses are routed out of this
// namespace, so nothing can leave the namespaces made here.
import { execFileSync } from 'node:child_process';

export const routeHosts = {
  home: '10.77.1.1',
  b: '192.0.2.2',
  c: '198.51.100.2',
  destination: '203.0.113.10',
  silent: '198.18.0.9',
};

function ip(...args) {
  execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

// Why the network cannot be made here, or '' when it can.
export function routeNetworkUnavailable() {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) return 'needs root to create network namespaces';
  for (const [tool, args] of [['ip', ['-V']], ['nft', ['--version']]]) {
    try {
      execFileSync(tool, args, { stdio: 'ignore' });
    } catch (e) {
      return `needs ${tool}`;
    }
  }
  return '';
}

export function makeRouteNetwork() {
  const prefix = `lwpanel-${process.pid}-`;
  const [a, b, c, d] = ['a', 'b', 'c', 'd'].map((n) => prefix + n);
  const made = [];
  const remove = () => {
    for (const name of made) {
      try {
        ip('netns', 'del', name);
      } catch (e) {
        // Already gone.
      }
    }
  };
  try {
    for (const name of [a, b, c, d]) {
      ip('netns', 'add', name);
      made.push(name);
      ip('-n', name, 'link', 'set', 'lo', 'up');
    }
    ip('link', 'add', 'h0', 'type', 'veth', 'peer', 'name', 'a0', 'netns', a);
    ip('-n', a, 'link', 'add', 'a1', 'type', 'veth', 'peer', 'name', 'b0', 'netns', b);
    ip('-n', b, 'link', 'add', 'b1', 'type', 'veth', 'peer', 'name', 'c0', 'netns', c);
    ip('-n', c, 'link', 'add', 'c1', 'type', 'veth', 'peer', 'name', 'd0', 'netns', d);
    const addresses = [
      [null, 'h0', '10.77.1.2/24'], [a, 'a0', '10.77.1.1/24'], [a, 'a1', '192.0.2.1/30'], [b, 'b0', '192.0.2.2/30'],
      [b, 'b1', '198.51.100.1/30'], [c, 'c0', '198.51.100.2/30'], [c, 'c1', '203.0.113.1/24'], [d, 'd0', '203.0.113.10/24'],
    ];
    for (const [ns, dev, address] of addresses) {
      const at = ns ? ['-n', ns] : [];
      ip(...at, 'addr', 'add', address, 'dev', dev);
      ip(...at, 'link', 'set', dev, 'up');
    }
    for (const net of ['192.0.2.0/24', '198.51.100.0/24', '203.0.113.0/24', '198.18.0.0/24']) {
      ip('route', 'add', net, 'via', '10.77.1.1', 'dev', 'h0');
    }
    ip('-n', a, 'route', 'add', 'default', 'via', '192.0.2.2');
    ip('-n', b, 'route', 'add', '10.77.1.0/24', 'via', '192.0.2.1');
    ip('-n', b, 'route', 'add', 'default', 'via', '198.51.100.2');
    ip('-n', c, 'route', 'add', '10.77.1.0/24', 'via', '198.51.100.1');
    ip('-n', c, 'route', 'add', '192.0.2.0/30', 'via', '198.51.100.1');
    ip('-n', c, 'route', 'add', '198.18.0.0/24', 'via', '203.0.113.10');
    ip('-n', d, 'route', 'add', 'default', 'via', '203.0.113.1');
    ip('-n', d, 'route', 'add', 'blackhole', '198.18.0.0/24');
    for (const router of [a, b, c, d]) {
      // Forwarding, and no rate limit on "time exceeded": a trace asks for many at once.
      execFileSync('ip', ['netns', 'exec', router, 'sysctl', '-qw', 'net.ipv4.ip_forward=1', 'net.ipv4.icmp_ratemask=0']);
    }
    // Each rule keeps its own count: one for echoes that expire at C, one for those it passes on.
    execFileSync('ip', ['netns', 'exec', c, 'nft', [
      'add table ip loss',
      'add chain ip loss in { type filter hook prerouting priority 0; }',
      'add rule ip loss in iifname "c0" icmp type echo-request ip ttl 1 numgen inc mod 4 == 0 drop',
      'add rule ip loss in iifname "c0" icmp type echo-request ip ttl > 2 numgen inc mod 4 == 0 drop',
    ].join('; ')]);
  } catch (error) {
    remove();
    throw error;
  }
  return { close: remove };
}

// A Steam relay configuration as the cache holds it: one relay location per address.
export function relayConfig(locations) {
  const pops = {};
  for (const [code, desc, address] of locations) pops[code] = { desc, geo: [8.7, 50.1], relays: [{ ipv4: address }] };
  return JSON.stringify({ pops });
}
