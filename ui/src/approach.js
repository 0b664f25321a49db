// Whether a click ends a person's way to its button. A hand moves the pointer across the page to
// a button before pressing it; a window that opens under a still pointer gets its click with no
// such way (Chromium even sends a pointer event there, at the same spot: movement is what counts,
// not events). A click that ends a way acts even while its page settles.
const MOVES = 3
const SPAN_MS = 100
// Enough for a quarter of a second of pointer events at the screen's frame rate and more.
const KEPT = 32

let moves = [] // pointer events that moved the pointer over this page: { at, target }
let last = null // where the last pointer event was

function record(event) {
  const moved = last !== null && (event.clientX !== last.x || event.clientY !== last.y)
  last = { x: event.clientX, y: event.clientY }
  if (!moved) return
  moves.push({ at: event.timeStamp, target: event.target })
  if (moves.length > KEPT) moves.shift()
}

// The content under the pointer changed, or the pointer left: a way over the old content leads to
// nothing on the new.
export function forgetWay() {
  moves = []
  last = null
}

document.addEventListener('pointermove', record, { capture: true, passive: true })
document.documentElement.addEventListener('pointerleave', forgetWay)

// True when `click` (a click event from the pointer) comes after the pointer moved over the page,
// from outside its button into it, in several events over more than SPAN_MS.
export function approached(click) {
  const button = click?.currentTarget
  if (!click?.isTrusted || !(button instanceof Element) || moves.length < MOVES) return false
  const end = moves[moves.length - 1]
  if (!button.contains(end.target)) return false
  const from = moves.findIndex((move) => !button.contains(move.target))
  return from !== -1 && end.at - moves[from].at >= SPAN_MS && moves.length - from >= MOVES
}
