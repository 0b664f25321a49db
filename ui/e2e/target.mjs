// What the browser tests run against: the stand-in by default, or the real program with the fake
// cloud register when VEROLIN_E2E_PROGRAM and VEROLIN_E2E_FAKE_CLOUD name them.
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { spawn } from 'node:child_process'
import { startStandIn } from './standin.mjs'

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

async function waitFor(check, what, ms = 20000) {
  const deadline = Date.now() + ms
  for (;;) {
    try {
      if (await check()) return
    } catch {
      // not ready yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve()
    child.once('exit', resolve)
    child.kill('SIGTERM')
    setTimeout(() => child.kill('SIGKILL'), 5000).unref()
  })
}

// The real program on loopback, its cloud the fake register. Hooks the stand-in offers (receipts,
// fail) are absent here: tests that need them skip.
async function startProgram({ program, fakeCloud }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verolin-e2e-'))
  const certs = path.join(dir, 'certs')
  const conf = path.join(dir, 'data', 'ecrTolvenaDriver', 'conf')
  fs.mkdirSync(certs, { recursive: true })
  fs.mkdirSync(conf, { recursive: true })
  const cloudPort = await freePort()
  const port = await freePort()
  const cloud = spawn(fakeCloud, ['--port', String(cloudPort), '--cert-dir', certs], { stdio: 'inherit' })
  await waitFor(() => fs.existsSync(path.join(certs, 'ca.pem')), 'the fake cloud register')
  fs.writeFileSync(
    path.join(conf, 'production.yaml'),
    [
      'api:',
      `    url: https://127.0.0.1:${cloudPort}/partner/api`,
      'server:',
      '    ip: 127.0.0.1',
      `    port: "${port}"`,
      '',
    ].join('\n'),
  )
  const service = spawn(program, [], {
    stdio: 'inherit',
    env: {
      ...process.env,
      ALLUSERSPROFILE: path.join(dir, 'data'),
      INVOCATION_ID: 'e2e',
      VEROLIN_CA_FILE: path.join(certs, 'ca.pem'),
      VEROLIN_API_KEY: '00000000-0000-4000-8000-000000000000',
    },
  })
  const url = `http://127.0.0.1:${port}`
  await waitFor(async () => (await fetch(`${url}/api/v1/version`)).ok, 'the service')
  return {
    url,
    receipts: null,
    fail: null,
    async close() {
      await stop(service)
      await stop(cloud)
      fs.rmSync(dir, { recursive: true, force: true })
    },
  }
}

export function startTarget() {
  const program = process.env.VEROLIN_E2E_PROGRAM
  const fakeCloud = process.env.VEROLIN_E2E_FAKE_CLOUD
  if (program && fakeCloud) return startProgram({ program, fakeCloud })
  const uiOut = process.env.VEROLIN_UI_OUT
  const docDump = process.env.VEROLIN_DOC_DUMP
  if (!uiOut || !docDump) throw new Error('set VEROLIN_UI_OUT and VEROLIN_DOC_DUMP (CTest does)')
  return startStandIn({ uiOut, docDump })
}
