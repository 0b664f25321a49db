import { reactive } from 'vue'

// A button's action that runs once at a time: `busy` holds from the click until the whole action
// (every request in it) has finished, and run() does nothing meanwhile. The button is disabled by
// `busy`; run() checks it too, so that a click reaching the handler before the disabled button is
// rendered sends nothing either.
export function useAction(action) {
  const state = reactive({ busy: false, run })
  async function run() {
    if (state.busy) return
    state.busy = true
    try {
      await action()
    } finally {
      state.busy = false
    }
  }
  return state
}
