import { computed, reactive, readonly, ref } from 'vue'

// How long the buttons of useAction ignore clicks after their page shows or the window gains
// focus. A page of another site can open the interface in a window of its own under the
// pointer, between the two clicks of a double click it asked for: the second click would land on
// a button the user never saw (double-clickjacking). Half a second is less than anyone needs to
// find a button on a page that just appeared.
const SETTLE_MS = 500

const settlingNow = ref(false)
let settled

// True while the page settles; the page shows it as "data-settling" on its main area.
export const settling = readonly(settlingNow)

// Starts the settling time afresh: the page in front of the user has just changed.
export function settle() {
  settlingNow.value = true
  clearTimeout(settled)
  settled = setTimeout(() => {
    settlingNow.value = false
  }, SETTLE_MS)
}

settle()
window.addEventListener('focus', settle)
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') settle()
})

// A button's action that runs once at a time: `busy` holds from the click until the whole action
// (every request in it) has finished, and while the page settles (settle()); `blocked` while
// ready() is false (a form the action reads is not filled right). run() does nothing meanwhile.
// The button is disabled by either; run() checks them too, so that a click reaching the handler
// before the disabled button is rendered sends nothing either.
export function useAction(action, ready = () => true) {
  const running = ref(false)
  const state = reactive({
    busy: computed(() => running.value || settlingNow.value),
    blocked: computed(() => !ready()),
    run,
  })
  async function run() {
    if (state.busy || state.blocked) return
    running.value = true
    try {
      await action()
    } finally {
      running.value = false
    }
  }
  return state
}
