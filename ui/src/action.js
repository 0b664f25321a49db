import { computed, reactive, readonly, ref } from 'vue'
import { approached, forgetWay } from './approach'

// How long the buttons of useAction hold clicks after their page shows or the window gains
// focus. A page of another site can open the interface in a window of its own under the
// pointer, between the two clicks of a double click it asked for: the second click would land on
// a button the user never saw (double-clickjacking). Half a second is less than anyone needs to
// find a button on a page that just appeared. A click at the end of the pointer's way to the
// button is a person's and acts meanwhile: the click that brings a window in the background to
// the front comes a few milliseconds after its focus.
const SETTLE_MS = 500

const settlingNow = ref(false)
let settled

// True while the page settles; the page shows it as "data-settling" on its main area.
export const settling = readonly(settlingNow)

// Starts the settling time afresh: the window in front of the user has just changed.
export function settle() {
  settlingNow.value = true
  clearTimeout(settled)
  settled = setTimeout(() => {
    settlingNow.value = false
  }, SETTLE_MS)
}

// The page's content changed under the pointer: its way so far led to something else.
export function pageChanged() {
  forgetWay()
  settle()
}

settle()
window.addEventListener('focus', settle)
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') pageChanged()
})

// How long a button stays busy after its action finished. The second click of a double click
// comes up to about this long after the first, and the first one's call is often over by then:
// sent again, it would register a second receipt or fail on the one just closed.
const AFTER_CALL_MS = 1000

// A button's action that runs once at a time. `busy` holds from the click until AFTER_CALL_MS
// after the whole action (every request in it) has finished; `blocked` while ready() is false (a
// form the action reads is not filled right); `held` while the page settles (settle()), when only
// a click at the end of the pointer's way counts. run(click) does nothing while any of them
// refuses it: it checks them itself, so that a click reaching the handler before the disabled
// button is rendered sends nothing either.
export function useAction(action, ready = () => true) {
  const busy = ref(false)
  const state = reactive({
    busy: computed(() => busy.value),
    blocked: computed(() => !ready()),
    held: computed(() => settlingNow.value),
    run,
  })
  async function run(click) {
    if (state.busy || state.blocked) return
    if (state.held && !approached(click)) return
    busy.value = true
    try {
      await action()
    } finally {
      setTimeout(() => {
        busy.value = false
      }, AFTER_CALL_MS)
    }
  }
  return state
}
