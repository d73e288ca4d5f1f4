// Start-up, in order: language and the first monitor poll before anything
// slower, then the one-off requests, the animation, and the rest.

placeIcons();
lang = readStoredLang();
setInterval(poll, 800);
setupDashboard();
setLang(lang);
poll();

loadConnection();
loadSpeedSources();

startMotion();

$('langBtn').addEventListener('click', () => setLang(lang === 'fa' ? 'en' : 'fa'));
$('quitBtn').addEventListener('click', quit);
for (const item of document.querySelectorAll('.nav-item')) {
  item.addEventListener('click', () => setView(item.dataset.view));
}
setupHub();
setView('net');
// The game lab is polled only while its view is shown.
setInterval(() => {
  if (view === 'game') gpoll();
}, 500);
startHeartbeat();
loadGames();
setLang(lang);
startRadar();

// Last, so that every timer and handler above reaches the wrapped forms.
render = keepScroll(render);
gUpdate = keepScroll(gUpdate);
renderPick = keepScroll(renderPick);
gRender = keepScroll(gRender);
