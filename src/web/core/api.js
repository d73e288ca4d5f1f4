// Requests to the program: a GET never comes from the cache; a body makes it a POST.
export async function api(path, body) {
  const init = body === undefined ? { cache: 'no-store' } : { method: 'POST', body: JSON.stringify(body) };
  const answer = await fetch(path, init);
  return answer.json();
}
