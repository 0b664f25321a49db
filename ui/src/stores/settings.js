import { defineStore } from 'pinia'
import { get, post } from '../api'

function initialState() {
  return {
    Ecr: { SerialNumber: '', Password: '', PinCode: '' },
    Printer: {
      Enable: false,
      Type: 0,
      LineLength: 42,
      PrintFullString: true,
      LocalConnect: true,
      NetCon: '127.0.0.1:9100',
      PrinterEscPos: { CodePage: 6, QRAsImg: true },
      WinPrint: { Name: '' },
    },
  }
}

// The page forms bind nested records; a reply that lacks one gets an empty record so that the
// forms can render, and nothing is added to what is posted unless the user sets it.
function withRecords(cfg) {
  const state = { ...cfg }
  state.Ecr = { ...(cfg.Ecr || {}) }
  const printer = { ...(cfg.Printer || {}) }
  for (const key of ['PrinterEscPos', 'WinPrint', 'Fr']) printer[key] = { ...(printer[key] || {}) }
  state.Printer = printer
  return state
}

export const useSettingsStore = defineStore('settings', {
  state: () => ({ cfg: initialState(), loaded: false }),
  actions: {
    // Reads the whole configuration; on success it becomes the interface state.
    async load() {
      const env = await get('/settings')
      if (env && env.data && typeof env.data === 'object') {
        this.cfg = withRecords(env.data)
        this.loaded = true
      }
      return env !== null
    },
    // Both saves show their failure text and nothing on success.
    async saveEcr() {
      return (await post('/settings', this.cfg.Ecr)) !== null
    },
    async savePrinter() {
      return (await post('/settings/printer', this.cfg.Printer)) !== null
    },
  },
})
