import { lang } from './i18n.js';

// One tip per game; a language without its own tip falls back to Persian.
const TIPS = {
  fa: {
    cs2: 'در CS2 از Settings › Game گزینه‌ی «Max Acceptable Matchmaking Ping» را کمی بالاتر از پینگ بهترین سرور بگذارید تا سرورهای دور کنار گذاشته شوند.',
    dota2: 'در Find Match بازی Dota 2 فقط مناطقی را تیک بزنید که اینجا «عالی» یا «خوب» شده‌اند.',
    deadlock: 'منطقه‌ی سرور را در تنظیمات بازی روی بهترین منطقه‌ی این فهرست بگذارید.',
    wow: 'منطقه (EU/US) به حساب Battle.net شما بستگی دارد؛ از ایران معمولاً EU بهتر است. در رید، اتلاف و جیتر از پینگ مهم‌ترند.',
    ow2: 'منطقه‌ی بازی را با آیکون کره‌ی زمین در لانچر Battle.net عوض کنید.',
    lol: 'سرورهای LoL به حساب کاربری بسته‌اند؛ هنگام ساختن حساب، منطقه‌ای با کمترین پینگ و اتلاف را انتخاب کنید.',
    valorant: 'منطقه به حساب کاربری بسته است؛ اگر همه‌ی سرورها پینگ بالایی دارند، مسیر بین‌الملل سرویس‌دهنده گلوگاه است.',
    fortnite: 'در Settings › Game گزینه‌ی Matchmaking Region را روی بهترین منطقه‌ی این فهرست بگذارید.',
    pubg: 'در لابی، Server را روی بهترین منطقه‌ی این فهرست بگذارید.',
    apex: 'در منوی اصلی، Data Center را روی بهترین منطقه‌ی این فهرست بگذارید.',
    cod: 'انتخاب دستی سرور وجود ندارد و مچ‌میکینگ بر اساس پینگ است؛ پس جیتر و اتلاف کم تعیین‌کننده است.',
    r6: 'در Options › General گزینه‌ی Data Center را روی بهترین منطقه‌ی این فهرست بگذارید.',
    rl: 'در منوی Playlist گزینه‌ی Region را روی بهترین منطقه‌ی این فهرست بگذارید.',
  },
  en: {
    cs2: 'In CS2 set Settings › Game › "Max Acceptable Matchmaking Ping" a little above the best server\'s ping, so distant servers are avoided.',
    dota2: 'In Dota 2\'s Find Match, tick only the regions rated excellent or good here.',
    deadlock: 'Set the server region in the game\'s settings to the best region of this list.',
    wow: 'The region (EU/US) depends on your Battle.net account; from Iran EU is usually best. In raids, loss and jitter matter more than ping.',
    ow2: 'Change the game region with the globe icon in the Battle.net launcher.',
    lol: 'LoL servers are bound to the account; when creating one, pick the region with the lowest ping and loss.',
    valorant: 'The region is bound to the account; if every server is high, your provider\'s international route is the bottleneck.',
    fortnite: 'Set Settings › Game › Matchmaking Region to the best region of this list.',
    pubg: 'In the lobby, set Server to the best region of this list.',
    apex: 'Set Data Center in the main menu to the best region of this list.',
    cod: 'There is no manual server choice and matchmaking goes by ping, so low jitter and loss decide.',
    r6: 'Set Options › General › Data Center to the best region of this list.',
    rl: 'Set Region in the Playlist menu to the best region of this list.',
  },
};

export function tipOf(id) {
  if (Object.hasOwn(TIPS[lang], id)) return TIPS[lang][id];
  return Object.hasOwn(TIPS.fa, id) ? TIPS.fa[id] : '';
}
