// Where the toast rests: at the bottom centre, unless a heading lies under
// it there; then lifted just above the lowest such heading, and above any
// the lift would put it on in turn.

// Rectangles are { left, right, top, bottom } in window pixels; the answer
// is how many pixels to lift the toast from its resting place.
export function toastLift(rest, headings, gap = 8) {
  const across = (box) => box.left < rest.right && rest.left < box.right;
  const lowestFirst = headings.filter(across).sort((a, b) => b.bottom - a.bottom);
  let lift = 0;
  for (const heading of lowestFirst) {
    const top = rest.top - lift;
    const bottom = rest.bottom - lift;
    if (heading.top < bottom && top < heading.bottom) lift = rest.bottom - heading.top + gap;
  }
  return lift;
}
