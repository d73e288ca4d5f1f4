'use strict';
// Keeps the program alive while the page is open and says goodbye when it closes.
setInterval(() => fetch('/api/hb', { cache: 'no-store' }).catch(() => {}), 2000);
fetch('/api/hb', { cache: 'no-store' }).catch(() => {});
addEventListener('pagehide', (event) => { if (!event.persisted) navigator.sendBeacon('/api/bye'); });
document.getElementById('status').textContent = 'LinkWeft آماده است.';
