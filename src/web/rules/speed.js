// The speed card's reading of an /api/speed answer.

// Bufferbloat grades and their colours.
const bloatGradeColors = {
  'A+': 'var(--great)',
  A: 'var(--great)',
  B: 'var(--good)',
  C: 'var(--fair)',
  D: 'var(--poor)',
  F: 'var(--down)',
};

// The colour of a grade the page knows; null for any other word.
export function bloatGradeColor(grade) {
  return Object.hasOwn(bloatGradeColors, grade) ? bloatGradeColors[grade] : null;
}

// An answer that measured something; a failure without bytes did not.
export function measuredSpeed(answer) {
  return answer && typeof answer === 'object' && !(answer.error && !answer.bytes) ? answer : null;
}
