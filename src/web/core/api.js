// Requests to the program: a GET never comes from the cache; a body makes it a POST.
export async function api(path, body) {
  const init = body === undefined ? { cache: 'no-store' } : { method: 'POST', body: JSON.stringify(body) };
  const answer = await fetch(path, init);
  return answer.json();
}

// A change request: whether the program took it (a refusal answers a status and a word, not JSON).
export async function apiOk(path, body) {
  try {
    const init = body === undefined ? { cache: 'no-store' } : { method: 'POST', body: JSON.stringify(body) };
    return (await fetch(path, init)).ok;
  } catch (e) {
    return false;
  }
}
