// States as the program sends them, with only the fields a case is about given.

// One monitor target.
export const entry = (id, group, fields) => ({
  id, name: id, host: '127.0.0.1', port: 9, group, ip: '127.0.0.1', dns: 0, sent: 0, recv: 0, timeouts: 0, errors: 0,
  last: 0, min: 0, max: 0, avg: 0, jitter: 0, p95: 0, loss: 0, history: [], score: 0, status: 'pending', ...fields,
});

// One region of a game.
export const region = (code, fields = {}) => ({
  code, name: code.toUpperCase(), city: code, cc: 'DE', lat: 0, lon: 0, host: 'h', port: 443, method: 'tcp', kind: 'dc', ...fields,
});

// One server of a game test.
export const server = (code, fields) => ({
  ...region(code), ip: '192.0.2.1', via: 'TCP', state: 'done', sent: 10, recv: 10, timeouts: 0, refused: 0, unreach: 0,
  last: 0, min: 0, max: 0, avg: 0, jitter: 0, p95: 0, loss: 0, score: 0, grade: '', samples: null, ...fields,
});

// One hop of a route trace; silent when it has no address.
export const hop = (ttl, ip, fields = {}) => ({
  ttl, ip, host: '', private: /^(10\.|192\.168\.)/.test(ip), sent: 20, recv: ip ? 20 : 0, loss: ip ? 0 : 100,
  last: 0, avg: 0, best: 0, worst: 0, jitter: 0, dest: false, ...fields,
});
// A hop's times.
export const timed = (best, avg = best + 1, worst = best + 4) => ({ best, avg, worst, last: avg });
// A route trace to EU – London, ICMP, round 6 of 30.
export const trace = (hops, final, fields = {}) => ({
  game: 'valorant', code: 'eu-west-2', name: 'EU – London', target: '198.51.100.9', running: true, round: 6, rounds: 30,
  reached: false, hops, final: { ttl: 0, ip: '198.51.100.9', host: '', private: false, sent: 20, recv: 20, loss: 0, last: 0, avg: 0, best: 0, worst: 0, jitter: 0, dest: true, ...final },
  via: 'ICMP', ...fields,
});
