// Chromium against the real program: a page of another origin sends images, links, no-referrer
// fetches and forms to every name the service answers at here, asks for prefetches and
// prerenders of every acting route, and redirects navigations to them, and changes nothing; the
// address bar reads but acts nowhere; the interface opened at each of the service's names acts.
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
// Every GET route that acts: what a prefetch, a prerender or a navigation can reach.
const ACTING_GET = [
  '/shift/open', '/shift/report/x', '/shift/report/z', '/shift/report/x_full', '/shift/report/z_full', '/shift/close',
  '/ticket/cancel', '/ticket/repeat', '/opencashdrawer', '/settings/printer/on', '/settings/printer/off', '/lastError',
]
// The loopback names: Chromium sends fetch metadata there and prefetches them for a page of any
// origin (to the computer's name it sends neither).
const LOOPBACK = ['127.0.0.1', 'localhost', '[::1]', '127.0.0.5']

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

// A server of the test's own on another port, answering with `answer(req, res)`; resolves with
// its port and hands its close to `hook` (a test's after).
async function serve(hook, answer) {
  const server = http.createServer(answer)
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  hook(() => new Promise((resolve) => server.close(resolve)))
  return server.address().port
}

// Serves `html` at / of a server of the test's own on another port; resolves with its port.
function site(t, html) {
  return serve((close) => t.after(close), (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
    res.end(html)
  })
}

// Sets up what each acting route would change: printing on to the test's printer, an open shift
// and receipt, and a last message the add-ins would read. Resolves with the counts to compare.
async function arm() {
  const printing = { Type: 0, Enable: true, LineLength: 32, NetCon: `127.0.0.1:${printer.server.address().port}` }
  assert.equal((await rest('POST', '/settings/printer', printing)).code, 200)
  const jobs = printer.jobs
  assert.equal((await rest('POST', '/cashInOut', { cash: 10 })).code, 200)  // a shift that is open
  await until(() => printer.jobs, (n) => n === jobs + 1, 'the cash document printed')
  assert.equal((await rest('POST', '/ticket/open', { ticket_type: 'sale' })).code, 200)
  assert.equal((await rest('GET', '/shift/report/y')).code, 400)  // the last message the add-ins read
  return { printer: printer.jobs, calls: (await target.cloud('/requests')).length }
}

// Nothing changed since arm(): the last message, the cloud, the printer, the settings, the open
// receipt. The checks themselves change the last message: arm() again before the next page.
async function assertUnchanged(before) {
  assert.equal((await rest('GET', '/lastError')).data, 'Неизвестный тип отчета')
  assert.equal((await target.cloud('/requests')).length, before.calls)
  assert.equal((await target.cloud('/registers/1')).shiftOpen, true)
  assert.equal(printer.jobs, before.printer)
  assert.equal((await rest('GET', '/settings')).data.Printer.Enable, true)
  assert.equal((await rest('GET', '/ticket/repeat')).error, 'открыт предыдущий документ')
}

// Runs `send` in a fresh browser context, then waits until the service's log, from where it
// stood before, shows each of `routes` refused as `kind` and answered 403; no call of the API
// may have been answered otherwise. So a run in which Chromium sent nothing cannot pass.
async function refusedAtService(routes, kind, send) {
  const from = target.log().length
  const context = await browser.newContext()
  try {
    const page = await context.newPage()
    page.setDefaultTimeout(30000)
    await send(page)
    const since = () => target.log().slice(from)
    const unrefused = () => {
      const text = since()
      const forbidden = new Set(answers(text).filter((a) => a.status === '403').map((a) => a.path))
      return routes.filter(
        (route) => !forbidden.has(`/api/v1${route}`) || !text.includes(`browser request refused, ${kind}: GET /api/v1${route}\n`),
      )
    }
    await until(unrefused, (left) => left.length === 0, `routes not refused as ${kind}`)
    assert.deepEqual(answers(since()).filter((a) => a.status !== '403'), [])
  } finally {
    await context.close()
  }
}

// The API calls of the service's access lines in `log`, with the status each was answered.
const answers = (log) =>
  [...log.matchAll(/\{ROUTER\} "GET (\/api\/v1\/\S*) HTTP\/1\.1" from \S+ - (\d+) /g)].map(([, path, status]) => ({
    path,
    status,
  }))

before(async () => {
  target = await startService({ program: VEROLIN_PROGRAM, fakeCloud: VEROLIN_FAKE_CLOUD, ip: '::' })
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
    const before = await arm()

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

    await assertUnchanged(before)
    assert.equal((await rest('GET', '/ticket/cancel')).code, 200)
  })
})

describe('speculation rules and redirects of another origin', () => {
  // The ways another page makes Chromium send a navigation request with no click: its speculation
  // rules (Sec-Purpose prefetch, or prefetch;prerender), with its Referer and without; and a link
  // opened from another program (a mail, a chat, a PDF) to a site that redirects here.
  const SPECULATION = [
    { rule: 'prefetch' },
    { rule: 'prefetch', referrer_policy: 'no-referrer' },
    { rule: 'prerender' },
    { rule: 'prerender', referrer_policy: 'no-referrer' },
  ]
  const REDIRECTS = [301, 302, 303, 307]
  let sitePort
  let closeSite
  const pages = new Map()  // path at the foreign site -> page
  after(() => closeSite?.())
  before(async () => {
    sitePort = await serve((close) => (closeSite = close), (req, res) => {
      const url = new URL(req.url, 'http://any')
      if (url.pathname === '/redirect') {
        res.writeHead(Number(url.searchParams.get('code')), { Location: url.searchParams.get('to') })
        return res.end()
      }
      res.writeHead(pages.has(url.pathname) ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' })
      res.end(pages.get(url.pathname) ?? '')
    })
  })

  for (const name of LOOPBACK) {
    test(`act on nothing at ${name}`, async () => {
      const before = await arm()
      const urls = ACTING_GET.map((route) => `http://${name}:${port}/api/v1${route}`)
      for (const [i, { rule, referrer_policy }] of SPECULATION.entries()) {
        const rules = { [rule]: [{ source: 'list', urls, ...(referrer_policy && { referrer_policy }) }] }
        const path = `/rules-${encodeURIComponent(name)}-${i}`
        pages.set(path, `<!DOCTYPE html><html><body><script type="speculationrules">${JSON.stringify(rules)}</script></body></html>`)
        await refusedAtService(ACTING_GET, 'a prefetch or prerender', (page) => page.goto(`http://${FOREIGN}:${sitePort}${path}`))
      }
      for (const code of REDIRECTS) {
        await refusedAtService(ACTING_GET, 'a navigation', async (page) => {
          for (const url of urls) {
            const reply = await page.goto(`http://${FOREIGN}:${sitePort}/redirect?code=${code}&to=${encodeURIComponent(url)}`)
            assert.equal(reply.status(), 403, `${code} to ${url}`)
          }
        })
      }
      await assertUnchanged(before)
      assert.equal((await rest('GET', '/ticket/cancel')).code, 200)
    })
  }
})

describe('the interface', () => {
  for (const name of ['127.0.0.1', 'localhost', '[::1]', '0.0.0.0', HOST_NAME]) {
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

  test('the address bar reads at every name but acts at none', async () => {
    assert.equal((await rest('POST', '/cashInOut', { cash: 10 })).code, 200)
    assert.equal((await rest('POST', '/ticket/open', { ticket_type: 'sale' })).code, 200)
    const context = await browser.newContext()
    const page = await context.newPage()
    try {
      for (const name of ['127.0.0.1', 'localhost', '[::1]', HOST_NAME]) {
        const reply = await page.goto(`http://${name}:${port}/api/v1/ticket/cancel`)
        assert.equal(reply.status(), 403, name)
        // The answer says where to go instead.
        assert.match((await reply.json()).error, new RegExp(`open http://127\\.0\\.0\\.1:${port}/`))
        assert.equal((await page.goto(`http://${name}:${port}/api/v1/version`)).status(), 200, name)
      }
      assert.equal((await rest('GET', '/ticket/repeat')).error, 'открыт предыдущий документ')
    } finally {
      await context.close()
      await rest('GET', '/ticket/cancel')
    }
  })
})
