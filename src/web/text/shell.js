// The frame's texts: header, navigation, connection line, quitting.
export const shellTexts = {
  fa: {
    sub: 'تحلیلگر کیفیت اینترنت',
    version: 'نسخه',
    navNet: 'داشبورد شبکه',
    navGame: 'مرکز بازی',
    pubip: 'آی‌پی عمومی',
    local: 'محلی',
    unknown: 'نامشخص',
    quitQ: 'برنامه بسته شود؟',
    closed: 'برنامه بسته شد. می‌توانید این پنجره را ببندید.',
    times: 'بار',
  },
  en: {
    sub: 'Internet quality analyzer',
    version: 'Version',
    navNet: 'Network dashboard',
    navGame: 'Gaming hub',
    pubip: 'Public IP',
    local: 'Local',
    unknown: 'unknown',
    quitQ: 'Close the app?',
    closed: 'App closed. You can close this window.',
    times: 'x',
  },
};
