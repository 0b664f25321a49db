import { useUiStore } from './stores/ui'

// The REST base path is fixed: the interface is served by the same program it talks to.
export const BASE = '/api/v1'

const STATUS_TEXT = {
  400: 'Bad Request', 404: 'Not Found', 405: 'Method Not Allowed', 413: 'Payload Too Large',
  500: 'Internal Server Error', 502: 'Bad Gateway', 503: 'Service Unavailable', 504: 'Gateway Timeout',
}

function statusText(res) {
  return res.statusText || STATUS_TEXT[res.status] || `HTTP ${res.status}`
}

async function envelopeOf(res) {
  try {
    return await res.json()
  } catch {
    return null
  }
}

// Failure text of a reply whose HTTP status is an error: 404 gives the status text, other client
// errors the envelope's "error", anything else the status text.
async function httpFailure(res) {
  if (res.status >= 400 && res.status < 500 && res.status !== 404) {
    const env = await envelopeOf(res)
    if (env && typeof env.error === 'string') return env.error
  }
  return statusText(res)
}

// Sends one request (the body, when given, as JSON text) and resolves with the reply envelope
// when its "code" is 200. Any failure rejects with an Error whose message is the text to show.
// The progress bar runs while the request does.
export async function request(method, path, body) {
  const ui = useUiStore()
  ui.begin()
  try {
    const init = { method, headers: { Accept: 'application/json' } }
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json'
      init.body = JSON.stringify(body)
    }
    let res
    try {
      res = await fetch(BASE + path, init)
    } catch (e) {
      throw new Error(e.message || 'Network Error')
    }
    if (!res.ok) throw new Error(await httpFailure(res))
    const env = await envelopeOf(res)
    if (!env) throw new Error(statusText(res))
    if (env.code !== 200) throw new Error(env.error ?? statusText(res))
    return env
  } finally {
    ui.end()
  }
}

// Runs a request and shows its failure text; resolves with the envelope, or null on failure.
export async function attempt(method, path, body) {
  try {
    return await request(method, path, body)
  } catch (e) {
    useUiStore().fail(e.message)
    return null
  }
}

export const get = (path) => attempt('GET', path)
export const post = (path, body) => attempt('POST', path, body)
