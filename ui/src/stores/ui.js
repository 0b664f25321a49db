import { defineStore } from 'pinia'

// How long a notification stays at the top right.
export const NOTICE_MS = 3000

export const useUiStore = defineStore('ui', {
  state: () => ({ pending: 0, notice: { show: false, text: '', color: 'error' } }),
  getters: {
    busy: (state) => state.pending > 0,
  },
  actions: {
    begin() {
      this.pending++
    },
    end() {
      this.pending--
    },
    fail(text) {
      this.notice = { show: true, text, color: 'error' }
    },
    inform(text) {
      this.notice = { show: true, text, color: 'primary' }
    },
  },
})
