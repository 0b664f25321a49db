// Chromium against the real program: a page of another origin sends images, links, no-referrer
// fetches and forms to every name the service answers at here, and changes nothing; the interface
// opened at 127.0.0.1, localhost and this computer's name still acts.
import assert from 'node:assert/strict'
import http from 'node:http'
import net from 'node:net'
import os from 'node:os'
import { after, before, describe, test } from 'node:test'
import { chromium } from 'playwright-core'
import { startService, until } from './service.mjs'

const { VEROLIN_PROGRAM, VEROLIN_FAKE_CLOUD } = process.env
if (!VEROLIN_PROGRAM || !VEROLIN_FAKE_CLOUD) throw new Error('set VEROLIN_PROGRAM and VEROLIN_FAKE_CLOUD (CTest does)')

// This computer's name, as a browser on it would use it; Chromium is told it is 127.0.0.1, where
// the service listens, whatever the resolver of the machine says.
const HOST_NAME = os.hostname().toLowerCase()
// The foreign page's own name: it resolves to this computer too, so that no local-network guard
// of the browser stands between it and the service (as in browsers that have none).
const FOREIGN = 'evil.example'
const ACTING = ['/shift/close', '/ticket/cancel', '/opencashdrawer', '/settings/printer/off', '/lastError', '/shift/report/x']

let target
let port
let browser
let printer

const launch = (args) =>
  chromium.launch({
    executablePath: process.env.VEROLIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run', ...args],
  })

const rest = (method, route, body) => target.rest(method, route, body)

// A network receipt printer of the test's own: it counts the jobs (connections that sent bytes).
function startPrinter() {
  return new Promise((resolve) => {
    const sink = { jobs: 0 }
    sink.server = net.createServer((socket) => {
      let sent = false
      socket.on('data', () => {
        sent = true
      })
      socket.on('close', () => sent && sink.jobs++)
    })
    sink.server.listen(0, '127.0.0.1', () => resolve(sink))
  })
}

// Serves `html` at / of a server of the test's own on another port; resolves with its port.
async function site(t, html) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
    res.end(html)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  t.after(() => new Promise((resolve) => server.close(resolve)))
  return server.address().port
}

before(async () => {
  target = await startService({ program: VEROLIN_PROGRAM, fakeCloud: VEROLIN_FAKE_CLOUD })
  port = new URL(target.url).port
  printer = await startPrinter()
  const rules = [`MAP ${FOREIGN} 127.0.0.1`, `MAP ${HOST_NAME} 127.0.0.1`].join(',')
  browser = await launch([
    `--host-resolver-rules=${rules}`,
    '--disable-features=BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights,' +
      'PrivateNetworkAccessRespectPreflightResults,LocalNetworkAccessChecks',
  ])
})

after(async () => {
  await browser?.close()
  printer?.server.close()
  await target?.close()
})

describe('a page of another origin', () => {
  // Every name the service answers at on this computer (Chromium writes [::ffff:127.0.0.1] as
  // [::ffff:7f00:1]). Browsers send fetch metadata only to the first two; the others see nothing
  // but a browser's headers.
  const names = ['127.0.0.1', 'localhost', '0.0.0.0', '[::ffff:127.0.0.1]', HOST_NAME]

  test('changes nothing with images, links, no-referrer fetches and forms at every name', async (t) => {
    const printing = { Type: 0, Enable: true, LineLength: 32, NetCon: `127.0.0.1:${printer.server.address().port}` }
    assert.equal((await rest('POST', '/settings/printer', printing)).code, 200)
    assert.equal((await rest('POST', '/cashInOut', { cash: 10 })).code, 200)  // a shift that is open
    await until(() => printer.jobs, (n) => n === 1, 'the cash document printed')
    assert.equal((await rest('POST', '/ticket/open', { ticket_type: 'sale' })).code, 200)
    assert.equal((await rest('GET', '/shift/report/y')).code, 400)  // the last message the add-ins read
    const before = { printer: printer.jobs, calls: (await target.cloud('/requests')).length }

    const urls = names.flatMap((name) => ACTING.map((route) => `http://${name}:${port}/api/v1${route}`))
    const images = urls.map((url, i) => `<img src="${url}" ${i % 2 ? 'referrerpolicy="no-referrer"' : ''}>`).join('\n')
    const links = names
      .map((name, i) => `<a class="link" href="http://${name}:${port}/api/v1/shift/close" target="_blank" rel="noreferrer" id="l${i}">x</a>`)
      .join('\n')
    const forms = names
      .map((name, i) =>
        `<form class="form" method="POST" enctype="text/plain" target="f${i}" action="http://${name}:${port}/any?text">` +
        `<input name="a" value="b"></form><iframe name="f${i}"></iframe>` +
        `<form class="form" method="POST" enctype="text/plain" target="g${i}" action="http://${name}:${port}/api/v1/printString">` +
        `<input name='{"print_text":"x","a' value='"}'></form><iframe name="g${i}"></iframe>`)
      .join('\n')
    const sitePort = await site(t, `<!DOCTYPE html><html><body>${images}\n${links}\n${forms}</body></html>`)
    const context = await browser.newContext()
    t.after(() => context.close())
    const page = await context.newPage()
    page.setDefaultTimeout(30000)
    // The requests the service answered: with a reply the page saw, or one the browser then kept
    // from the page (ORB blocks a JSON reply to an image); any other failure is kept apart.
    const reached = new Map()
    const failed = []
    const atService = (url) => url.includes(`:${port}/api/v1/`) || url.includes(`:${port}/any`)
    context.on('response', (r) => atService(r.url()) && reached.set(r.request(), { url: r.url(), status: r.status() }))
    context.on('requestfailed', (r) => {
      if (!atService(r.url()) || reached.has(r)) return
      if (r.failure()?.errorText === 'net::ERR_BLOCKED_BY_ORB') reached.set(r, { url: r.url() })
      else failed.push({ url: r.url(), why: r.failure()?.errorText })
    })
    await page.goto(`http://${FOREIGN}:${sitePort}/`, { waitUntil: 'load' })

    // No-cors fetches, with the page's Referer and without.
    const fetched = await page.evaluate(async (list) => {
      const sent = []
      for (const url of list) {
        for (const referrerPolicy of ['no-referrer', 'unsafe-url']) {
          sent.push(await fetch(url, { mode: 'no-cors', referrerPolicy }).then(() => 'sent', (e) => e.message))
        }
      }
      return sent
    }, urls)
    assert.deepEqual(new Set(fetched), new Set(['sent']), 'every fetch reached the service')

    for (const link of await page.locator('a.link').all()) {
      const opened = context.waitForEvent('page')
      await link.click()
      const popup = await opened
      await popup.waitForLoadState('load')
      await popup.close()
    }
    await page.evaluate(() => document.querySelectorAll('form.form').forEach((form) => form.submit()))
    // Every name was reached: the images, the fetches, the links and the forms got the service's answers.
    await until(() => reached.size, (n) => n >= urls.length * 3 + names.length * 3, 'the requests at the service')
    assert.deepEqual(failed, [])
    for (const { url, status } of reached.values()) {
      if (status === undefined) continue
      assert.equal(status, url.includes('/any?text') ? 405 : 403, url)
    }
    for (const name of names) {
      const origin = new URL(`http://${name}:${port}/`).origin
      assert.ok([...reached.values()].some(({ url }) => url.startsWith(`${origin}/`)), `nothing reached ${name}`)
    }

    // Nothing changed: the last message, the cloud, the printer, the settings, the open receipt.
    assert.equal((await rest('GET', '/lastError')).data, 'Неизвестный тип отчета')
    assert.equal((await target.cloud('/requests')).length, before.calls)
    assert.equal((await target.cloud('/registers/1')).shiftOpen, true)
    assert.equal(printer.jobs, before.printer)
    assert.equal((await rest('GET', '/settings')).data.Printer.Enable, true)
    assert.equal((await rest('GET', '/ticket/repeat')).error, 'открыт предыдущий документ')
    assert.equal((await rest('GET', '/ticket/cancel')).code, 200)
  })
})

describe('the interface', () => {
  for (const name of ['127.0.0.1', 'localhost', HOST_NAME]) {
    test(`acts when opened at ${name}`, async (t) => {
      const context = await browser.newContext()
      t.after(() => context.close())
      const page = await context.newPage()
      page.setDefaultTimeout(30000)
      assert.equal((await rest('POST', '/cashInOut', { cash: 10 })).code, 200)  // a shift to report on
      await target.cloud('/requests', 'DELETE')
      const replies = []
      page.on('response', (r) => r.url().includes('/api/v1/') && replies.push({ url: r.url(), status: r.status() }))
      await page.goto(`http://${name}:${port}/#/report`)
      await page.locator('.v-main:not([data-settling])').waitFor()
      await page.locator('[data-test="x-report"]').click()
      await until(() => target.cloud('/requests'), (list) => list.some((r) => r.method === 'GET' && /\/shifts\/\d+$/.test(r.target)), 'the X report at the cloud')
      await page.locator('[data-test="close-shift"]').click()
      await until(() => target.cloud('/registers/1'), (r) => !r.shiftOpen, 'the shift closed at the cloud')
      assert.equal(await page.locator('.v-snackbar__content').count(), 0)
      assert.deepEqual(replies.filter((r) => r.status !== 200), [])
    })
  }

  test('the address bar acts where the browser says it is the address bar', async () => {
    const context = await browser.newContext()
    const page = await context.newPage()
    try {
      for (const name of ['127.0.0.1', 'localhost']) {
        const reply = await page.goto(`http://${name}:${port}/api/v1/ticket/cancel`)
        assert.equal(reply.status(), 200, name)
      }
      // At the computer's name the browser sends no fetch metadata: the answer says where to go.
      const reply = await page.goto(`http://${HOST_NAME}:${port}/api/v1/ticket/cancel`)
      assert.equal(reply.status(), 403)
      assert.match((await reply.json()).error, new RegExp(`open http://127\\.0\\.0\\.1:${port}/`))
    } finally {
      await context.close()
    }
  })
})
