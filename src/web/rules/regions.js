// Regions by continent, and which regions a game starts with selected.
import { t } from '../text/i18n.js';

const CONT = {
  EU: ['DE', 'FR', 'GB', 'IE', 'NL', 'SE', 'FI', 'AT', 'PL', 'ES', 'IT', 'CH', 'BE', 'LU', 'DK', 'NO', 'PT', 'CZ', 'RO'],
  ME: ['AE', 'BH', 'SA', 'QA', 'OM', 'KW', 'TR'],
  AS: ['IN', 'JP', 'KR', 'SG', 'HK', 'CN', 'TW'],
  NA: ['US', 'CA'],
  SA: ['BR', 'CL', 'PE', 'AR', 'CO'],
  OC: ['AU', 'NZ'],
  AF: ['ZA'],
};
// "Other" has no row of its own and leads the chips.
export const contOrder = ['XX', ...Object.keys(CONT)];

export function continentOf(cc) {
  for (const [cont, codes] of Object.entries(CONT)) if (codes.includes(cc)) return cont;
  return 'XX';
}

// The stored choice among the offered codes (null when none is stored); an
// empty choice, or none, selects every region.
export function initialSelection(offered, stored) {
  let chosen = stored ? offered.filter((code) => stored.includes(code)) : offered;
  if (!chosen.length) chosen = offered;
  return new Set(chosen);
}

// What a start sends: nothing means every region, also when every one is chosen.
export function codesToSend(selection, offeredCount) {
  if (!selection || selection.size === offeredCount) return [];
  return [...selection];
}

// Why a game's region list is missing, in words. The program names a Steam it
// could not reach or a relay list without a relay; the page itself "net" for a
// request that failed; anything else is Steam's answer that could not be read.
export function regionListError(error) {
  const known = { 'steam-unreachable': 'steamErr', 'no relays': 'rlErr_none', net: 'rlErr_net' };
  return t(Object.hasOwn(known, error) ? known[error] : 'rlErr_read');
}
