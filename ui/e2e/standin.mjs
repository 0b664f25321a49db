// A stand-in for the service in browser tests: serves the built interface and viewer folders and
// answers the REST calls the interface makes with the service's envelopes, keeping its state in
// memory. The test hooks under "/_standin/" let a test inspect registered receipts and make a
// route fail.
import fs from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { execFileSync } from 'node:child_process'

const UNITS = [
  ['796', 'PIECE', 'шт'], ['163', 'GRAM', 'г'], ['166', 'KILOGRAM', 'кг'], ['168', 'TON', 'тонн.'],
  ['112', 'LITER', 'литр'], ['006', 'METER', 'м'], ['055', 'SQUARE_METER', 'м2'], ['113', 'CUBIC_METER', 'м3'],
  ['059', 'HECTARE', 'га'], ['359', 'DAY', 'сутки'], ['356', 'HOUR', 'час'], ['362', 'MONTH', 'месяц'],
  ['778', 'PACKAGE', 'упак'], ['715', 'PAIR', 'пара'], ['018', 'RUNNING_METER', 'м.пог'], ['876', 'ONE_SERVICE', 'одн.усл'],
].map(([Code, Type, Name]) => ({ Code, Type, Name }))

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.woff2': 'font/woff2', '.json': 'application/json',
}

function defaultCfg() {
  return {
    Name: 'verolin',
    Api: { Url: 'https://127.0.0.1:1/partner/api' },
    Ecr: { SerialNumber: '', Password: '', PinCode: '' },
    Printer: {
      Enable: false, Type: 0, LineLength: 42, PrintFullString: true, LocalConnect: true, NetCon: '192.168.1.100:9100',
      PrinterEscPos: { CodePage: 6, QRAsImg: true },
      WinPrint: { Name: '', Orientarion: '', Format: 'A4', Preview: true },
      Fr: { Protocol: 0, Port: '', Operator: '', Password: '', ConPasswd: '' },
      Pdf: { Path: '/tmp' }, PrintErrors: false,
      Drawer: { Number: 0, Time1: 10, Time2: 100, AutoOpen: true }, Language: 0,
    },
    Server: { Ip: '127.0.0.1', Port: '0', RouterBasePath: '/api/v1', UploadLimit: 8 },
    Log: { Level: 'debug', Age: 30, Size: 50, Compress: true, Backups: 9, Console: false },
  }
}

const STATUS = { 400: 'Bad Request', 404: 'Not Found', 405: 'Method Not Allowed' }

function send(res, status, type, body, headers = {}) {
  res.writeHead(status, { 'Content-Type': type, ...headers })
  res.end(body)
}
const envelope = (res, status, value) => send(res, status, 'application/json', JSON.stringify(value) + '\n')
const success = (res, data) =>
  envelope(res, 200, data === undefined
    ? { status: true, code: 200, message: 'Success' }
    : { status: true, code: 200, message: 'Success', data })
const failure = (res, code, error) => envelope(res, code, { status: false, code, message: STATUS[code], error })

function serveFolder(res, root, rel) {
  const file = path.join(root, path.normalize('/' + rel))
  if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    return send(res, 404, 'text/plain; charset=utf-8', '404 page not found\n')
  }
  send(res, 200, TYPES[path.extname(file)] || 'application/octet-stream', fs.readFileSync(file))
}

// Starts the stand-in on a free loopback port. uiOut: the folder holding "dist" and "doc";
// docDump: a program printing the API document. Resolves with { url, state, close }.
export async function startStandIn({ uiOut, docDump }) {
  const state = { cfg: defaultCfg(), ticket: null, receipts: [], shift: 7, document: 0, failing: new Map() }
  const doc = execFileSync(docDump, { encoding: 'utf8' })

  const routes = {
    'GET /version': (res) => success(res, '1.0.5'),
    'GET /settings': (res) => success(res, state.cfg),
    'POST /settings': (res, body) => {
      if (!body?.SerialNumber || !body?.Password || !body?.PinCode) return failure(res, 400, 'empty data')
      state.cfg.Ecr = { SerialNumber: body.SerialNumber, Password: body.Password, PinCode: body.PinCode }
      success(res)
    },
    'POST /settings/printer': (res, body) => {
      state.cfg.Printer = body ?? {}
      success(res)
    },
    'GET /prnTypes': (res) => success(res, [{ value: 0, text: 'Esc/Pos' }, { value: 1, text: 'Windows printer' }]),
    'GET /printers': (res) => success(res, ['Receipt printer', 'Office printer']),
    'GET /vats': (res) => success(res, '12,8,0,-1'),
    'GET /units': (res) => success(res, UNITS),
    'GET /status': (res) => success(res, { model: 'Stand-in KKM', status: 'REGISTERED' }),
    'POST /ticket/open': (res, body) => {
      state.ticket = { open: body, items: [] }
      success(res, { document: state.document + 1, shift: state.shift })
    },
    'POST /ticket/addItem': (res, body) => {
      if (!state.ticket) return failure(res, 400, 'Документ не открыт')
      state.ticket.items.push(body)
      success(res)
    },
    'POST /ticket/close': (res, body) => {
      if (!state.ticket) return failure(res, 400, 'Документ не открыт')
      state.document += 1
      state.receipts.push({ ...state.ticket, pay: body, document: state.document })
      state.ticket = null
      success(res, { document: state.document, shift: state.shift, shift_closing_check: 0, url: '', fiscal_sign: '1', date_time: '' })
    },
    'GET /ticket/cancel': (res) => {
      state.ticket = null
      success(res)
    },
    'POST /cashInOut': (res, body) => {
      const cash = body?.cash ?? 0
      if (typeof cash !== 'number') return failure(res, 400, 'ошибочное значение')
      if (cash === 0) return failure(res, 400, 'ошибочное значение: 0')
      success(res)
    },
    'POST /printString': (res) => success(res),
    'GET /shift/report/x': (res) => success(res),
    'GET /shift/close': (res) => success(res),
  }

  async function api(req, res, route) {
    let body = null
    if (req.method === 'POST') {
      const chunks = []
      for await (const chunk of req) chunks.push(chunk)
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8'))
      } catch (e) {
        return failure(res, 400, e.message)
      }
    }
    const key = `${req.method} ${route}`
    if (state.failing.has(key)) return failure(res, 400, state.failing.get(key))
    const handler = routes[key]
    if (handler) return handler(res, body)
    const known = Object.keys(routes).some((k) => k.endsWith(' ' + route))
    const target = req.url
    if (known) return failure(res, 405, `not allowed method ${req.method} at URI ${target}`)
    failure(res, 404, `not found method ${req.method} at URI ${target}`)
  }

  async function hook(req, res, route) {
    if (route === '/receipts') return send(res, 200, 'application/json', JSON.stringify(state.receipts))
    if (route === '/fail') {
      const chunks = []
      for await (const chunk of req) chunks.push(chunk)
      const { method, path: p, error } = JSON.parse(Buffer.concat(chunks).toString('utf8'))
      if (error) state.failing.set(`${method} ${p}`, error)
      else state.failing.delete(`${method} ${p}`)
      return send(res, 200, 'application/json', '{}')
    }
    send(res, 404, 'text/plain', 'no such hook\n')
  }

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x')
    const p = url.pathname
    if (p.startsWith('/api/v1/')) return void api(req, res, p.slice('/api/v1'.length))
    if (p.startsWith('/_standin/')) return void hook(req, res, p.slice('/_standin'.length))
    if (req.method !== 'GET') return failure(res, 405, `not allowed method ${req.method} at URI ${req.url}`)
    if (p === '/doc/') return send(res, 301, 'text/plain', '', { Location: '/doc/index.html' })
    if (p === '/doc/doc.json') return send(res, 200, 'application/json; charset=utf-8', doc)
    if (p.startsWith('/doc/')) return serveFolder(res, path.join(uiOut, 'doc'), p.slice('/doc/'.length))
    serveFolder(res, path.join(uiOut, 'dist'), p === '/' ? 'index.html' : p.slice(1))
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const url = `http://127.0.0.1:${server.address().port}`
  return {
    url,
    async receipts() {
      return (await fetch(`${url}/_standin/receipts`)).json()
    },
    async fail(method, route, error) {
      await fetch(`${url}/_standin/fail`, { method: 'POST', body: JSON.stringify({ method, path: route, error }) })
    },
    close() {
      server.closeAllConnections()
      return new Promise((resolve) => server.close(resolve))
    },
  }
}
