// Start-up, in order: language and the first monitor poll before anything
// slower, then the one-off requests, the animation, and the rest.
import { $ } from './core/dom.js';
import { restoreTargets } from './core/kept_targets.js';
import { startLabPolling } from './core/lab.js';
import { readStoredLang, setLang } from './core/lang.js';
import { startHeartbeat, quit } from './core/life.js';
import { startMonitorPolling } from './core/monitor.js';
import { setView } from './core/nav.js';
import { lang, useLang } from './text/i18n.js';
import { loadConnection } from './views/connection.js';
import { setupDashboard } from './views/dashboard.js';
import { setupHistory } from './views/history.js';
import { setupHub, showGames } from './views/hub.js';
import { placeIcons } from './views/icons.js';
import { startMotion } from './views/motion.js';
import { startRadar } from './views/radar.js';
import { setupSpeed, showSpeedSources } from './views/speed.js';
import { showVersion } from './views/version.js';

placeIcons();
showVersion();
useLang(readStoredLang());
setupDashboard();
setupSpeed();
setLang(lang);
startMonitorPolling();
restoreTargets();

loadConnection();
showSpeedSources();

startMotion();

$('langBtn').addEventListener('click', () => setLang(lang === 'fa' ? 'en' : 'fa'));
$('quitBtn').addEventListener('click', quit);
for (const item of document.querySelectorAll('.nav-item')) {
  item.addEventListener('click', () => setView(item.dataset.view));
}
setupHub();
setupHistory();
setView('net');
startLabPolling();
startHeartbeat();
showGames();
setLang(lang);
startRadar();
