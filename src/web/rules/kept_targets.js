// The custom targets the page keeps for the program's next start: each as it
// was sent ("name", "host") with the id the program gave it.

// The kept list a stored text holds: unreadable text keeps nothing, an entry
// without a host is dropped.
export function readKept(text) {
  let list;
  try {
    list = JSON.parse(text);
  } catch (e) {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter((entry) => entry && typeof entry.host === 'string' && entry.host !== '')
    .map((entry) => ({
      id: typeof entry.id === 'string' ? entry.id : '',
      name: typeof entry.name === 'string' ? entry.name : '',
      host: entry.host,
    }));
}

// The kept targets the program does not have, by id: after a restart all of
// them (the program gives new ids), after a reload of the page none.
export function missingTargets(kept, stats) {
  const have = new Set(stats.map((s) => s.id));
  return kept.filter((entry) => !have.has(entry.id));
}
