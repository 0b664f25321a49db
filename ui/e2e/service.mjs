// What the browser tests run against: the real program on loopback, its cloud the fake cloud
// register, each run in a temporary folder of its own. Both processes are stopped by close(), and
// killed if the test process exits without it.
import fs from 'node:fs'
import https from 'node:https'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { spawn } from 'node:child_process'

// The registers the fake cloud knows: the first is in the configuration the program starts with.
export const REGISTERS = [
  { serial: '600400300201', password: 'secret', pin: '1234' },
  { serial: '010203040506', password: 'pass-word', pin: '4321' },
]
// Print queues of the folder spooler, shown as local printers.
export const PRINTERS = ['Office printer', 'Receipt printer']
const STARTUP_MS = 30000

// A loopback port held for the service: the local end of a connection to a listener of our own,
// bound with SO_REUSEADDR (as libuv binds). While it is open the kernel gives the port to no other
// bind to port 0 and to no outgoing connection, so tests running in parallel cannot take it, yet
// the service (which binds with SO_REUSEADDR too) can listen on it. A port picked and released
// instead could be taken by anyone before the service binds it. Resolves with { port, release }.
function holdPort() {
  return new Promise((resolve, reject) => {
    const accepted = []
    const server = net.createServer((socket) => accepted.push(socket))
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const held = net.connect({ host: '127.0.0.1', port: server.address().port, localAddress: '127.0.0.1' })
      held.once('error', reject)
      held.once('connect', () => {
        const release = () => {
          held.destroy()
          accepted.forEach((socket) => socket.destroy())
          server.close()
        }
        resolve({ port: held.localPort, release })
      })
    })
  })
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null
}

// Resolves with the first stdout line of `child` (the fake cloud's ready line).
function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} did not start in ${STARTUP_MS} ms`)), STARTUP_MS)
    const lines = readline.createInterface({ input: child.stdout })
    lines.once('line', (line) => {
      clearTimeout(timer)
      lines.close()
      resolve(line)
    })
    child.once('exit', (code, signal) => {
      clearTimeout(timer)
      reject(new Error(`${what} exited (${signal ?? code}) before it was ready`))
    })
  })
}

async function waitForService(child, url) {
  const deadline = Date.now() + STARTUP_MS
  for (;;) {
    if (exited(child)) throw new Error(`the service exited (${child.signalCode ?? child.exitCode})`)
    try {
      if ((await fetch(`${url}/api/v1/version`, { signal: AbortSignal.timeout(2000) })).ok) return
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error(`the service did not answer in ${STARTUP_MS} ms`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

function stop(child) {
  return new Promise((resolve) => {
    if (exited(child)) return resolve()
    const kill = setTimeout(() => child.kill('SIGKILL'), 5000)
    child.once('exit', () => {
      clearTimeout(kill)
      resolve()
    })
    child.kill('SIGTERM')
  })
}

// One call of the fake cloud's admin routes over HTTPS, trusting only its CA; resolves with the JSON.
function admin(ca, port, route, method, body) {
  return new Promise((resolve, reject) => {
    const req = https.request(
      { host: '127.0.0.1', port, path: `/admin${route}`, method, ca, timeout: 10000 },
      (res) => {
        const chunks = []
        res.on('data', (chunk) => chunks.push(chunk))
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8')
          if (res.statusCode !== 200) return reject(new Error(`fake cloud ${method} ${route}: ${res.statusCode} ${text}`))
          resolve(JSON.parse(text))
        })
      },
    )
    req.on('timeout', () => req.destroy(new Error(`fake cloud ${method} ${route}: timed out`)))
    req.on('error', reject)
    req.end(body === undefined ? undefined : JSON.stringify(body))
  })
}

function configYaml(cloudUrl, ip, port) {
  const [first] = REGISTERS
  return `api:
    url: ${cloudUrl}
ecr:
    serialnumber: "${first.serial}"
    password: ${first.password}
    pincode: "${first.pin}"
server:
    ip: "${ip}"
    port: "${port}"
log:
    console: false
`
}

// Polls `read` until `done` holds for what it returns (up to 30 s); resolves with that value.
export async function until(read, done, what) {
  const deadline = Date.now() + 30000
  for (;;) {
    const value = await read()
    if (done(value)) return value
    if (Date.now() > deadline) throw new Error(`${what}: still ${JSON.stringify(value)}`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

// One call of the program's REST API as a program makes it (the body, when given, as JSON);
// resolves with the reply envelope.
async function restCall(url, method, route, body) {
  const init = { method, signal: AbortSignal.timeout(30000) }
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' }
    init.body = JSON.stringify(body)
  }
  return (await fetch(`${url}/api/v1${route}`, init)).json()
}

// Starts the fake cloud and the program. program, fakeCloud: their paths; ip: the address the
// program listens on ("::" for every loopback name, IPv6 too). Resolves with
// { url, rest(method, route, body), cloud(route, method, body), log(), close() }; rest() calls the
// program's REST API, cloud() the fake's admin routes ("/registers/1"), log() reads its log file.
export async function startService({ program, fakeCloud, ip = '127.0.0.1' }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verolin-ui-'))
  const children = []
  const killAll = () => children.forEach((child) => exited(child) || child.kill('SIGKILL'))
  const interrupted = (signal) => {
    killAll()
    fs.rmSync(dir, { recursive: true, force: true })
    process.exit(128 + os.constants.signals[signal])
  }
  process.once('exit', killAll)
  process.once('SIGINT', interrupted)
  process.once('SIGTERM', interrupted)
  let held
  const close = async () => {
    await Promise.all(children.map(stop))
    held?.release()
    process.off('exit', killAll)
    process.off('SIGINT', interrupted)
    process.off('SIGTERM', interrupted)
    fs.rmSync(dir, { recursive: true, force: true })
  }
  try {
    const certs = path.join(dir, 'certs')
    const conf = path.join(dir, 'ecrTolvenaDriver', 'conf')
    const spool = path.join(dir, 'spool')
    for (const folder of [certs, conf, ...PRINTERS.map((name) => path.join(spool, name))]) {
      fs.mkdirSync(folder, { recursive: true })
    }

    const registers = REGISTERS.flatMap((r) => ['--register', `${r.serial}:${r.password}:${r.pin}`])
    const cloud = spawn(fakeCloud, ['--port', '0', '--cert-dir', certs, ...registers], {
      stdio: ['ignore', 'pipe', 'inherit'],
    })
    children.push(cloud)
    const ready = JSON.parse(await firstLine(cloud, 'the fake cloud'))
    cloud.stdout.resume()

    held = await holdPort()
    const { port } = held
    fs.writeFileSync(path.join(conf, 'production.yaml'), configYaml(ready.baseUrl, ip, port), { mode: 0o600 })
    const log = fs.openSync(path.join(dir, 'service.out'), 'w')
    const service = spawn(program, [], {
      stdio: ['ignore', log, log],
      env: {
        PATH: process.env.PATH,
        INVOCATION_ID: 'ui-e2e',
        ALLUSERSPROFILE: dir,
        VEROLIN_CA_FILE: ready.caFile,
        VEROLIN_API_KEY: ready.apiKey,
        VEROLIN_SPOOL_DIR: spool,
      },
    })
    fs.closeSync(log)
    children.push(service)
    const url = `http://127.0.0.1:${port}`
    await waitForService(service, url)

    const ca = fs.readFileSync(ready.caFile)
    const cloudAdmin = (route, method = 'GET', body) => admin(ca, ready.port, route, method, body)
    const logFile = path.join(dir, 'ecrTolvenaDriver', 'verolin.log')
    return {
      url,
      rest: (method, route, body) => restCall(url, method, route, body),
      cloud: cloudAdmin,
      log: () => fs.readFileSync(logFile, 'utf8'),
      close,
    }
  } catch (e) {
    // What the program said (errors only: its log is verbose) helps more than a time-out alone.
    for (const name of ['service.out', 'ecrTolvenaDriver/verolin.log']) {
      const file = path.join(dir, name)
      if (!fs.existsSync(file)) continue
      const lines = fs.readFileSync(file, 'utf8').split('\n').filter((line) => !/\tdebug\t/.test(line))
      e.message += `\n${name}:\n${lines.slice(-20).join('\n')}`
    }
    await close()
    throw e
  }
}
