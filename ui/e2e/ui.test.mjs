// Browser tests of the web interface: Debian's Chromium driven by playwright-core against the
// real program and the fake cloud register.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { after, before, beforeEach, describe, test } from 'node:test'
import { chromium } from 'playwright-core'
import { PRINTERS, REGISTERS, startService, until } from './service.mjs'

const { VEROLIN_PROGRAM, VEROLIN_FAKE_CLOUD, VEROLIN_UI_ARTEFACTS } = process.env
if (!VEROLIN_PROGRAM || !VEROLIN_FAKE_CLOUD || !VEROLIN_UI_ARTEFACTS) {
  throw new Error('set VEROLIN_PROGRAM, VEROLIN_FAKE_CLOUD and VEROLIN_UI_ARTEFACTS (CTest does)')
}
fs.mkdirSync(VEROLIN_UI_ARTEFACTS, { recursive: true })

let target
let browser
let page

const launch = (extraArgs = []) =>
  chromium.launch({
    executablePath: process.env.VEROLIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run', ...extraArgs],
  })

before(async () => {
  target = await startService({ program: VEROLIN_PROGRAM, fakeCloud: VEROLIN_FAKE_CLOUD })
  browser = await launch()
  // One page for all tests (a context costs seconds on a busy machine); open() reloads it.
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: 'ru-RU' })
  page = await context.newPage()
  // Generous: the machine may be busy with parallel builds; every wait is still bounded.
  page.setDefaultTimeout(30000)
  page.setDefaultNavigationTimeout(30000)
  // The pages' clock runs as the real one, and cooledDown() moves it on.
  await page.clock.install()
})

after(async () => {
  await browser?.close()
  await target?.close()
})

beforeEach(() => page.unrouteAll())

const field = (name) => page.locator(`[data-test="${name}"] input`)
const button = (name) => page.locator(`[data-test="${name}"]`)
const notice = () => page.locator('.v-snackbar__content')
const enabled = (name) =>
  page.waitForFunction((test) => !document.querySelector(`[data-test="${test}"]`).disabled, name)
// A button rests for a second after its call ended. Waits until `name` takes clicks again, the
// page's clock moved on past that second so that the test need not wait it out.
const cooledDown = (name) =>
  until(
    async () => {
      await page.clock.fastForward(1000)
      return button(name).isEnabled()
    },
    Boolean,
    `${name} enabled again`,
  )

// Loads the interface afresh at the page after "#" (a hash change alone would keep the state)
// and, unless `settled` is false, waits until its buttons take clicks.
async function open(hash, { settled = true } = {}) {
  await page.goto('about:blank')
  await page.goto(`${target.url}/#${hash}`)
  await page.locator(settled ? '.v-main:not([data-settling])' : '.v-main').waitFor()
}

async function shot(name) {
  await page.screenshot({ path: path.join(VEROLIN_UI_ARTEFACTS, `${name}.png`), fullPage: true })
}

// Calls the program's REST API directly; resolves with the reply envelope.
const rest = (method, route, body) => target.rest(method, route, body)

const settings = async () => (await rest('GET', '/settings')).data

// Opens a select and returns the texts of its choices; picks `choose` when given.
async function choices(name, choose) {
  await page.locator(`[data-test="${name}"] .v-field`).click()
  const items = page.locator('.v-overlay--active .v-list-item')
  await items.first().waitFor()
  const texts = (await items.allInnerTexts()).map((t) => t.trim())
  if (choose !== undefined) await items.filter({ hasText: choose }).first().click()
  else await page.keyboard.press('Escape')
  await page.locator('.v-overlay--active .v-list').waitFor({ state: 'detached' })
  return texts
}

describe('shell', () => {
  test('the drawer shows the version', async () => {
    const { data: version } = await rest('GET', '/version')
    assert.match(version, /^\d+\.\d+\.\d+/)
    await open('/')
    await page.getByLabel('Меню').click()
    await assert.doesNotReject(page.getByText(`фискальный регистратор v.${version}`, { exact: true }).waitFor())
    for (const entry of ['Регистрация', 'Отчеты', 'Настройки']) {
      assert.equal(await page.locator('.v-navigation-drawer').getByText(entry).count(), 1, entry)
    }
    await shot('drawer')
  })

  test('an unknown page shows the not-found page', async () => {
    await open('/nothing/here')
    await page.getByText('Страница не найдена').waitFor()
    await page.getByText('Пройдите проити на главную страницу и повторить ваши действия').waitFor()
    assert.equal(await page.locator('.v-main img').evaluate((img) => img.complete && img.naturalWidth > 0), true)
    await shot('not-found')
    await button('home').click()
    await page.getByText('Настройка соединения с Tolvena').waitFor()
    assert.equal(new URL(page.url()).hash, '#/')
  })
})

describe('connection page', () => {
  test('an 11-character serial number cannot be saved', async () => {
    await open('/')
    await field('serial').fill('12345678901')
    await field('password').fill('secret')
    await field('pin').fill('1234')
    await page.getByText('Заводской номер ККМ не может быть меньше 12 символов.').waitFor()
    assert.equal(await button('save').isDisabled(), true)
    await field('serial').fill('123456789012')
    assert.equal(await button('save').isEnabled(), true)
  })

  test('a PIN with a letter is refused', async () => {
    await open('/')
    await field('serial').fill('123456789012')
    await field('password').fill('secret')
    await field('pin').fill('12a4')
    await page.getByText('Пин-код должно быть 4 символа. (12a4)').waitFor()
    assert.equal(await button('save').isDisabled(), true)
    assert.equal(await button('check').isDisabled(), true)
    assert.equal(await field('pin').getAttribute('type'), 'password')
    await page.locator('[data-test="pin"] .v-field__append-inner .v-icon').click()
    assert.equal(await field('pin').getAttribute('type'), 'text')
  })

  test('saving credentials changes GET settings', async (t) => {
    const [stored, saved] = REGISTERS
    t.after(() => rest('POST', '/settings', { SerialNumber: stored.serial, Password: stored.password, PinCode: stored.pin }))
    await open('/')
    await page.waitForFunction((serial) => document.querySelector('[data-test="serial"] input').value === serial, stored.serial)
    await field('serial').fill(saved.serial)
    await field('password').fill(saved.password)
    await field('pin').fill(saved.pin)
    await shot('connection')
    await button('save').click()
    const ecr = await until(async () => (await settings()).Ecr, (e) => e.SerialNumber === saved.serial, 'GET settings')
    assert.deepEqual(ecr, { SerialNumber: saved.serial, Password: saved.password, PinCode: saved.pin })
    // The check asks the cloud with the saved credentials: the fake knows them as its second register.
    await button('check').click()
    await notice().filter({ hasText: /^Tolvena Cloud : {2}ACTIVE$/ }).waitFor()
    assert.equal((await rest('GET', '/status')).data.serialNumber, saved.serial)
  })
})

describe('registration page', () => {
  test('VAT and unit choices are filled', async () => {
    await open('/registration')
    await page.getByText('Позиция в чеке').waitFor()
    await shot('registration')
    assert.deepEqual(await choices('item-vat'), ['Без НДС', '12%', '8%'])
    const units = await choices('item-unit')
    assert.equal(units.length, 16)
    assert.equal(units[0], 'шт')
    assert.equal(await page.locator('[data-test="item-unit"] .v-select__selection').innerText(), 'шт')
    assert.deepEqual(await choices('item-offer-kind'), [
      'Скидка в процентах', 'Скидка в тенге', 'Надбавка в процентах', 'Надбавка в тенге',
    ])
  })

  test('a whole receipt is registered at the cloud', async () => {
    await open('/registration')
    await choices('ticket-type', 'Продажа')
    await field('customer-email').fill('buyer@example.com')
    await button('open').click()
    await assert.doesNotReject(notice().filter({ hasText: /^Открыт чек №\d+ в смене №\d+$/ }).waitFor())

    await field('item-name').fill('Шариковая ручка')
    await field('item-quantity').fill('2')
    await field('item-price').fill('150.5')
    await choices('item-vat', '12%')
    await choices('item-offer-kind', 'Надбавка в процентах')
    await field('item-offer-value').fill('5')
    await button('add-item').click()
    // After a successful add the discount resets to zero of kind "d".
    await page.waitForFunction(() => document.querySelector('[data-test="item-offer-value"] input').value === '0')
    assert.equal(await page.locator('[data-test="item-offer-kind"] .v-select__selection').innerText(), 'Скидка в тенге')

    await field('pay-cash').fill('316.05')
    await button('pay').click()
    const view = await until(() => target.cloud('/registers/1'), (r) => r.documents.length > 0, 'documents at the cloud')
    assert.equal(view.documents.length, 1)
    const [{ kind, body }] = view.documents
    assert.equal(kind, 'ticket')
    assert.equal(body.operation, 'OPERATION_SELL')
    assert.equal(body.extensionOptions.customerEmail, 'buyer@example.com')
    const [item, markup] = body.items
    assert.equal(item.commodity.name, 'Шариковая ручка')
    assert.equal(item.commodity.quantity, 2000)
    assert.deepEqual(item.commodity.price, { bills: '150', coins: 50 })
    assert.equal(item.commodity.taxes[0].percent, 12000)
    assert.deepEqual(item.commodity.auxiliary, [{ key: 'UNIT_TYPE', value: 'PIECE' }, { key: 'MARKUP', value: '5%' }])
    assert.deepEqual(markup.markup.sum, { bills: '15', coins: 5 })
    assert.deepEqual(body.payments, [{ type: 'PAYMENT_CASH', sum: { bills: '316', coins: 5 } }])
    assert.deepEqual(body.amounts.total, { bills: '316', coins: 5 })
    // The receipt is closed: nothing is left to close.
    assert.equal((await rest('POST', '/ticket/close', { cash: 316.05 })).code, 400)
  })

  test('amounts typed with a decimal comma are registered as typed', async () => {
    const documents = async () => (await target.cloud('/registers/1')).documents
    const count = (await documents()).length
    await rest('GET', '/ticket/cancel')
    await open('/registration')
    await field('cash').fill('12,5')
    const deposited = page.waitForResponse((r) => r.url().endsWith('/api/v1/cashInOut'))
    await button('cash-in-out').click()
    assert.equal((await (await deposited).json()).code, 200)

    await button('open').click()
    await notice().filter({ hasText: /^Открыт чек №/ }).waitFor()
    await field('item-name').fill('Шариковая ручка')
    await field('item-quantity').fill('1,5')
    await field('item-price').fill('99,90')
    const added = page.waitForResponse((r) => r.url().endsWith('/api/v1/ticket/addItem'))
    await button('add-item').click()
    assert.equal((await (await added).json()).code, 200)
    await field('pay-cash').fill('150,50')
    await button('pay').click()

    const [cash, ticket] = (await until(documents, (d) => d.length >= count + 2, 'documents at the cloud')).slice(count)
    assert.equal(cash.body.operation, 'MONEY_PLACEMENT_DEPOSIT')
    assert.deepEqual(cash.body.sum, { bills: '12', coins: 50 })
    const [{ commodity }] = ticket.body.items
    assert.equal(commodity.quantity, 1500)
    assert.deepEqual(commodity.price, { bills: '99', coins: 90 })
    assert.deepEqual(ticket.body.amounts, {
      total: { bills: '149', coins: 85 }, taken: { bills: '150', coins: 50 }, change: { bills: '0', coins: 65 },
    })
  })

  test('each receipt starts with no payments: after a close, after "Отменить" and when it opens', async () => {
    const documents = async () => (await target.cloud('/registers/1')).documents
    const count = (await documents()).length
    const payments = () => Promise.all(['pay-cash', 'pay-card', 'pay-credit'].map((name) => field(name).inputValue()))
    const replied = async (name, route) => {
      const reply = page.waitForResponse((r) => r.url().endsWith(`/api/v1${route}`))
      await button(name).click()
      assert.equal((await (await reply).json()).code, 200, name)
    }
    // Opens a receipt of one item at `price` and types `paid` into the payments.
    const ring = async (price, paid) => {
      await replied('open', '/ticket/open')
      await field('item-name').fill('Шариковая ручка')
      await field('item-price').fill(price)
      await replied('add-item', '/ticket/addItem')
      for (const [name, amount] of Object.entries(paid)) await field(name).fill(amount)
    }
    await rest('GET', '/ticket/cancel')
    await open('/registration')
    await ring('100', { 'pay-card': '100' })
    await replied('pay', '/ticket/close')
    assert.deepEqual(await payments(), ['0', '0', '0'])
    await ring('500', { 'pay-card': '200', 'pay-credit': '300' })
    await replied('cancel', '/ticket/cancel')
    assert.deepEqual(await payments(), ['0', '0', '0'])
    await field('pay-card').fill('100')
    await ring('1000', { 'pay-cash': '1000' })
    await replied('pay', '/ticket/close')

    const tickets = (await until(documents, (d) => d.length >= count + 2, 'documents at the cloud')).slice(count)
    assert.deepEqual(tickets.map((d) => d.body.payments), [
      [{ type: 'PAYMENT_CARD', sum: { bills: '100', coins: 0 } }],
      [{ type: 'PAYMENT_CASH', sum: { bills: '1000', coins: 0 } }],
    ])
    assert.deepEqual(tickets[1].body.amounts.change, { bills: '0', coins: 0 })
  })

  test('a discount in per cent takes a third decimal, and the same value in tenge is refused', async () => {
    await open('/registration')
    await field('item-name').fill('Карандаш')
    await field('item-price').fill('100')
    await choices('item-offer-kind', 'Скидка в процентах')
    await field('item-offer-value').fill('1,005')
    await enabled('add-item')
    await choices('item-offer-kind', 'Скидка в тенге')
    await page.locator('[data-test="item-offer-value"] .v-messages__message')
      .filter({ hasText: 'Не больше двух знаков после запятой: например, 12,99' }).waitFor()
    assert.equal(await button('add-item').isDisabled(), true)
  })

  // The receipt's fields and buttons in the order of the work: its kind and the customer, which
  // "Открыть" sends, then the item, then the payment. Each must follow the one before in reading
  // order: below it, or beside it to the right on the same line.
  const steps = [
    'ticket-type', 'customer-iin', 'customer-email', 'customer-phone', 'open',
    'item-name', 'item-quantity', 'item-price', 'add-item', 'pay-cash', 'pay-card', 'pay-credit', 'pay',
  ]
  const follows = (a, b) =>
    b.y >= a.y + a.height - 1 || (b.x >= a.x + a.width - 1 && b.y < a.y + a.height && b.y + b.height > a.y)
  for (const width of [360, 800, 1280, 1920]) {
    test(`at ${width} px the receipt's cards follow the order of the work`, async (t) => {
      t.after(() => page.setViewportSize({ width: 1280, height: 900 }))
      await page.setViewportSize({ width, height: 900 })
      await open('/registration')
      const boxes = []
      for (const name of steps) boxes.push(await button(name).boundingBox())
      for (let i = 1; i < steps.length; i++) {
        assert.ok(follows(boxes[i - 1], boxes[i]), `${steps[i]} ${JSON.stringify(boxes[i])} after ${steps[i - 1]} ${JSON.stringify(boxes[i - 1])}`)
      }
      await shot(`registration-${width}`)
    })
  }

  test('an empty cash amount shows the zero-amount error', async () => {
    await open('/registration')
    await button('cash-in-out').click()
    await notice().filter({ hasText: 'ошибочное значение: 0' }).waitFor()
    await shot('registration-error')
    // The notification goes away by itself after 3 seconds.
    await notice().waitFor({ state: 'hidden', timeout: 15000 })
  })
})

describe('printer settings page', () => {
  test('printer fields follow the kind', async () => {
    await open('/settings')
    await page.getByText('Настройки', { exact: true }).first().waitFor()
    await page.waitForFunction(() => !document.querySelector('[data-test="save"]').disabled)
    assert.equal(await field('line-length').isDisabled(), true, 'fields are off while printing is off')
    await page.locator('[data-test="enable"] input').check()
    assert.deepEqual(await choices('kind', 'Esc/Pos'), ['Esc/Pos', 'Windows printer'])

    const visible = async (name) => (await page.locator(`[data-test="${name}"]`).count()) > 0
    assert.equal(await visible('local'), true)
    assert.equal(await visible('printer-name'), true)
    assert.equal(await visible('net-con'), false)
    assert.deepEqual(await choices('printer-name', 'Office printer'), PRINTERS)
    await page.locator('[data-test="local"] input').uncheck()
    assert.equal(await visible('printer-name'), false)
    assert.equal(await visible('net-con'), true)
    await field('net-con').fill('127.0.0.1:9999')
    for (const name of ['line-length', 'code-page', 'full-string', 'qr-as-img']) assert.equal(await visible(name), true, name)
    await shot('settings-escpos')

    await choices('kind', 'Windows printer')
    assert.equal(await visible('local'), false)
    assert.equal(await visible('printer-name'), true)
    assert.equal(await visible('format'), true)
    assert.equal(await visible('preview'), true)
    for (const name of ['line-length', 'code-page', 'full-string', 'qr-as-img']) assert.equal(await visible(name), false, name)
    assert.deepEqual(await choices('format', 'Чековая лента 80 мм'), ['А4 (Книжная)', 'Чековая лента 80 мм', 'Чековая лента 58 мм'])
    await shot('settings-windows')

    await button('save').click()
    const { Printer: printer } = await until(settings, (cfg) => cfg.Printer.Type === 1, 'GET settings')
    assert.equal(printer.Enable, true)
    assert.equal(printer.WinPrint.Name, 'Office printer')
    assert.equal(printer.WinPrint.Format, '80')
    assert.equal(printer.NetCon, '127.0.0.1:9999')
    assert.equal(printer.LocalConnect, false)
  })

  test('save stays off when the settings could not be read, and shows a failed save', async () => {
    // The program always answers GET settings: an unreachable service is the failure to meet.
    await page.route('**/api/v1/settings', (route) => route.abort('connectionrefused'))
    await open('/settings')
    await notice().filter({ hasText: 'Failed to fetch' }).waitFor()
    assert.equal(await button('save').isDisabled(), true)
    await page.unroute('**/api/v1/settings')

    // An emptied number field is posted as "", which the program refuses; the stored value stays.
    await open('/settings')
    await page.waitForFunction(() => !document.querySelector('[data-test="save"]').disabled)
    await page.locator('[data-test="enable"] input').check()
    await choices('kind', 'Esc/Pos')
    const stored = (await settings()).Printer
    await field('line-length').fill('')
    await button('save').click()
    await notice().filter({ hasText: 'cannot unmarshal string' }).waitFor()
    assert.deepEqual((await settings()).Printer, stored)
  })
})

describe('number fields', () => {
  const NOT_A_NUMBER = 'Не число: введите, например, 12,5 или 12.5'
  const TIYN = 'Не больше двух знаков после запятой: например, 12,99'
  const THOUSANDTHS = 'Не больше трёх знаков после запятой: например, 1,125'
  // What a field takes and refuses by what it holds, beyond what every number field does: money
  // goes to the tiyn, a quantity to the thousandth.
  const MONEY = {
    read: [['99,99', 99.99], ['0,01', 0.01]],
    refused: [['0,001', TIYN], ['99,999', TIYN], ['1,005', TIYN]],
  }
  const QUANTITY = { read: [['1,125', 1.125]], refused: [['1,0005', THOUSANDTHS], ['0,0001', THOUSANDTHS]] }
  const PRICE = { read: MONEY.read, refused: [...MONEY.refused, ['0,00', 'Число не положительное']] }

  // Every number field of the interface, the button that sends it, where its number stands in the
  // body sent and what it holds. Each page is filled so that its buttons take clicks.
  const pages = {
    '/registration': {
      prepare: async () => {
        await field('item-name').fill('Карандаш')
        await field('item-price').fill('100')
      },
      fields: [
        { test: 'item-quantity', button: 'add-item', route: '/ticket/addItem', sent: (b) => b.quantity, holds: QUANTITY },
        { test: 'item-price', button: 'add-item', route: '/ticket/addItem', sent: (b) => b.price, holds: PRICE },
        // The discount's kind is "Скидка в тенге" when the page opens.
        { test: 'item-offer-value', button: 'add-item', route: '/ticket/addItem', sent: (b) => b.offer_sum, holds: MONEY },
        { test: 'pay-cash', button: 'pay', route: '/ticket/close', sent: (b) => b.cash, holds: MONEY },
        { test: 'pay-card', button: 'pay', route: '/ticket/close', sent: (b) => b.card, holds: MONEY },
        { test: 'pay-credit', button: 'pay', route: '/ticket/close', sent: (b) => b.credit, holds: MONEY },
        { test: 'cash', button: 'cash-in-out', route: '/cashInOut', sent: (b) => b.cash, signed: true, holds: MONEY },
      ],
    },
    '/settings': {
      prepare: async () => {
        await page.waitForFunction(() => !document.querySelector('[data-test="save"]').disabled)
        await page.locator('[data-test="enable"] input').check()
        await choices('kind', 'Esc/Pos')
      },
      // The program refuses a fraction in either: nothing of these saves is stored.
      fields: [
        { test: 'line-length', button: 'save', route: '/settings/printer', sent: (b) => b.LineLength },
        { test: 'code-page', button: 'save', route: '/settings/printer', sent: (b) => b.PrinterEscPos.CodePage },
      ],
    },
  }
  const READ = [['12,5', 12.5], ['12.5', 12.5]]
  const SIGNED = [['-12,5', -12.5]]
  const REFUSED = ['1,2,3', '12.5.1', '12a', '1 000'].map((typed) => [typed, NOT_A_NUMBER])

  // The bodies the page posts to `route`, as they leave the browser.
  function posted(route) {
    const url = `${target.url}/api/v1${route}`
    const bodies = []
    const onRequest = (r) => r.url() === url && r.method() === 'POST' && bodies.push(r.postDataJSON())
    page.on('request', onRequest)
    return { bodies, stop: () => page.off('request', onRequest) }
  }

  // Types each refused text into each field (its message shows, its button is off and a forced
  // click sends nothing), then each text that reads (the number leaves the browser). `held` adds
  // the rows of what each field holds.
  async function checkFields(hash, { read, refused, held }) {
    const { prepare, fields } = pages[hash]
    await rest('GET', '/ticket/cancel')
    await open(hash)
    await prepare()
    for (const f of fields) {
      const sends = posted(f.route)
      try {
        const message = page.locator(`[data-test="${f.test}"] .v-messages__message`)
        const holds = held && f.holds ? f.holds : { read: [], refused: [] }
        for (const [typed, shows] of [...refused, ...holds.refused]) {
          await field(f.test).fill(typed)
          await message.filter({ hasText: shows }).waitFor()
          assert.equal(await field(f.test).inputValue(), typed)
          assert.equal(await button(f.button).isDisabled(), true, `${f.test} "${typed}"`)
          await button(f.button).click({ force: true })
        }
        let sent = 0
        for (const [typed, number] of [...read, ...(f.signed ? SIGNED : []), ...holds.read]) {
          await field(f.test).fill(typed)
          await field(f.test).blur()
          assert.equal(await field(f.test).inputValue(), typed)
          await page.locator(`[data-test="${f.test}"].v-input--error`).waitFor({ state: 'detached' })
          assert.equal(sends.bodies.length, sent, `sent before ${f.test} "${typed}"`)
          const reply = page.waitForResponse((r) => r.url().endsWith(`/api/v1${f.route}`))
          await button(f.button).click()
          await reply
          await cooledDown(f.button)
          assert.equal(sends.bodies.length, ++sent, `${f.test} "${typed}"`)
          assert.equal(f.sent(sends.bodies.at(-1)), number, `${f.test} "${typed}"`)
        }
      } finally {
        sends.stop()
      }
    }
  }

  // A cashier's browser runs under ru-RU and meets every case there; the other locales, whose
  // number inputs would read a comma otherwise, meet the first of each.
  const locales = {
    'ru-RU': { read: READ, refused: REFUSED, held: true },
    'kk-KZ': { read: READ.slice(0, 1), refused: REFUSED.slice(0, 1) },
    'en-US': { read: READ.slice(0, 1), refused: REFUSED.slice(0, 1) },
  }
  for (const [locale, cases] of Object.entries(locales)) {
    describe(`under ${locale}`, () => {
      let shared
      before(async () => {
        if (locale === 'ru-RU') return
        shared = page
        const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale })
        page = await context.newPage()
        page.setDefaultTimeout(30000)
        page.setDefaultNavigationTimeout(30000)
        await page.clock.install()
      })
      after(async () => {
        if (!shared) return
        await page.context().close()
        page = shared
      })
      for (const hash of Object.keys(pages)) {
        const more = cases.held ? ', money past the tiyn and a quantity past the thousandth' : ''
        test(`the number fields of ${hash} send "12,5" as 12.5 and refuse what is not one number${more}`, () =>
          checkFields(hash, cases))
      }
    })
  }
})

describe('report page', () => {
  test('report buttons are silent on success and show failures', async (t) => {
    t.after(() => target.cloud('/faults', 'DELETE'))
    await open('/report')
    await button('x-report').click()
    await shot('report')
    await until(() => target.cloud('/requests'), (list) => list.some((r) => r.method === 'GET' && /\/shifts\/\d+$/.test(r.target)), 'X report at the cloud')
    assert.equal(await notice().count(), 0)
    await target.cloud('/faults', 'POST', {
      route: 'shift_close', status: 400, times: 1,
      body: JSON.stringify({ code: 'SHIFT_CLOSED', message: 'Смена не открыта' }),
    })
    await button('close-shift').click()
    await notice().filter({ hasText: 'Смена не открыта' }).waitFor()
  })
})

describe('API viewer', () => {
  test('lists 11 operations', async () => {
    await page.goto(`${target.url}/doc/`, { waitUntil: 'commit' })
    assert.match(page.url(), /\/doc\/index\.html$/)
    await page.locator('.opblock').first().waitFor()
    assert.equal(await page.locator('.opblock').count(), 11)
    await page.getByText('Tolvena Driver API').first().waitFor()
    await shot('api-viewer')
  })
})

describe('contrast and focus', () => {
  // Every page with its buttons enabled, its fields shown and nothing focused.
  const pages = [
    { hash: '/', prepare: () => page.waitForFunction(() => document.querySelector('[data-test="serial"] input').value !== '') },
    {
      hash: '/registration',
      prepare: async () => {
        await field('item-name').fill('Карандаш')
        await field('item-price').fill('100')
        await field('print-text').fill('Проверка')
      },
    },
    { hash: '/report' },
    {
      hash: '/settings',
      prepare: async () => {
        await enabled('save')
        await page.locator('[data-test="enable"] input').check()
        await choices('kind', 'Esc/Pos')
      },
    },
    { hash: '/nothing' },
  ]

  // The WCAG contrast of each enabled button's text with what is behind it, from the colours the
  // browser computed (translucent ones laid over what lies beneath).
  const contrasts = () =>
    page.evaluate(() => {
      const rgba = (css) => {
        const [r, g, b, a = 1] = css.match(/[\d.]+/g).map(Number)
        return { r, g, b, a }
      }
      const over = (top, under) => {
        const mix = (k) => top[k] * top.a + under[k] * (1 - top.a)
        return { r: mix('r'), g: mix('g'), b: mix('b'), a: 1 }
      }
      const behind = (el) => {
        const layers = []
        for (let e = el; e; e = e.parentElement) {
          layers.push(rgba(getComputedStyle(e).backgroundColor))
          if (layers.at(-1).a === 1) break
        }
        return layers.reduceRight((under, top) => over(top, under), { r: 255, g: 255, b: 255, a: 1 })
      }
      const luminance = ({ r, g, b }) => {
        const linear = (v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4)
        return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
      }
      return [...document.querySelectorAll('.v-btn:not([disabled])')]
        .filter((el) => el.textContent.trim() !== '')
        .map((el) => {
          const text = el.querySelector('.v-btn__content')
          const back = behind(el)
          const [light, dark] = [luminance(over(rgba(getComputedStyle(text).color), back)), luminance(back)].sort((a, b) => b - a)
          return { button: el.textContent.trim(), ratio: (light + 0.05) / (dark + 0.05) }
        })
    })

  // Every control the keyboard reaches, each marked with its number, and what shows its focus: the
  // button itself, or the field or check box around an input.
  const CONTROLS = 'button:not([disabled]), input:not([disabled]):not([type="hidden"]), a.v-btn'
  const RING = '.v-btn, .v-selection-control__input, .v-field'
  const ringStyle = (i) => {
    const css = getComputedStyle(document.querySelector(`[data-ring-of="${i}"]`))
    return { outline: `${css.outlineStyle} ${css.outlineWidth}`, color: css.outlineColor, shadow: css.boxShadow }
  }
  for (const { hash, prepare } of pages) {
    test(`on ${hash} every button's text reaches 4.5:1 and the keyboard shows a ring on every button and field`, async () => {
      await open(hash)
      await prepare?.()
      await page.evaluate(() => document.activeElement?.blur())
      const ratios = await contrasts()
      assert.ok(ratios.length > 0)
      for (const { button: text, ratio } of ratios) assert.ok(ratio >= 4.5, `"${text}": ${ratio.toFixed(2)}:1`)

      // Each control's ring style unfocused, then after Tab reached it.
      const count = await page.evaluate(
        ({ selector, ring }) =>
          [...document.querySelectorAll(selector)]
            .filter((el) => el.getClientRects().length > 0)
            .map((el, i) => {
              el.dataset.control = String(i)
              ;(el.closest(ring) ?? el).dataset.ringOf = String(i)
            }).length,
        { selector: CONTROLS, ring: RING },
      )
      const controls = []
      for (let i = 0; i < count; i++) controls.push({ i, ...(await page.evaluate(ringStyle, i)) })
      const focused = new Map()
      for (let press = 0; press < 4 * count && focused.size < count; press++) {
        await page.keyboard.press('Tab')
        const at = await page.evaluate(() => {
          const el = document.activeElement
          const name = el.closest('[data-test]')?.dataset.test || el.innerText?.trim() || el.getAttribute('aria-label')
          return el.dataset.control === undefined ? null : { i: Number(el.dataset.control), name }
        })
        if (at) focused.set(at.i, { ...at, ...(await page.evaluate(ringStyle, at.i)) })
      }
      assert.ok(count > 0)
      assert.deepEqual([...focused.keys()].sort((a, b) => a - b), controls.map((c) => c.i), 'Tab reaches every control')
      for (const c of controls) {
        const f = focused.get(c.i)
        assert.notEqual(`${f.outline} ${f.shadow}`, `${c.outline} ${c.shadow}`, `${f.name}: no ring`)
        assert.match(f.outline, /^solid [2-9]/, f.name)
        assert.doesNotMatch(f.color, /rgba\(.*, 0\)/, f.name)
      }
    })
  }
})

describe('buttons that send a request', () => {
  const ITEM = {
    name: 'Карандаш', quantity: 1, price: 100, unit_code: '796', tax: 0, excise: '',
    offer_precent: 0, offer_sum: 0, departament: 0,
  }
  const documents = async () => (await target.cloud('/registers/1')).documents
  async function freshTicket() {
    await rest('GET', '/ticket/cancel')
    assert.equal((await rest('POST', '/ticket/open', { ticket_type: 'sale', iin: '', email: '', phone: '' })).code, 200)
  }
  const credentialsRead = () =>
    page.waitForFunction(() => document.querySelector('[data-test="serial"] input').value !== '')
  // A document of the shift, so that the cloud has an open shift to report on or close.
  const cashIn = async () => assert.equal((await rest('POST', '/cashInOut', { cash: 10 })).code, 200)

  // prepare() sets the program's state over REST and returns what check() compares with; ready()
  // waits until the page has read what it shows.
  const cases = [
    {
      text: ' Сохранить ', hash: '/', test: 'save', method: 'POST', route: '/settings',
      ready: credentialsRead,
    },
    {
      text: ' Проверить ', hash: '/', test: 'check', method: 'GET', route: '/status',
      shows: /^Tolvena Cloud : {2}ACTIVE$/,
      ready: credentialsRead,
    },
    {
      text: 'Открыть', hash: '/registration', test: 'open', method: 'POST', route: '/ticket/open',
      shows: /^Открыт чек №\d+ в смене №\d+$/,
      prepare: () => rest('GET', '/ticket/cancel'),
    },
    {
      text: 'Добавить в чек', hash: '/registration', test: 'add-item', method: 'POST', route: '/ticket/addItem',
      prepare: freshTicket,
      fill: async () => {
        await field('item-name').fill(ITEM.name)
        await field('item-price').fill(String(ITEM.price))
      },
      check: async () => {
        // Paid for exactly one item: a second one would leave the payment short.
        assert.equal((await rest('POST', '/ticket/close', { cash: ITEM.price })).code, 200)
        const { body } = (await documents()).at(-1)
        assert.deepEqual(body.items.filter((i) => i.commodity).map((i) => i.commodity.name), [ITEM.name])
      },
    },
    {
      text: 'Оплатить', hash: '/registration', test: 'pay', method: 'POST', route: '/ticket/close',
      prepare: async () => {
        await freshTicket()
        assert.equal((await rest('POST', '/ticket/addItem', ITEM)).code, 200)
        return (await documents()).length
      },
      fill: () => field('pay-cash').fill(String(ITEM.price)),
      check: async (count) => assert.deepEqual((await documents()).slice(count).map((d) => d.kind), ['ticket']),
    },
    {
      text: 'Отменить', hash: '/registration', test: 'cancel', method: 'GET', route: '/ticket/cancel',
      prepare: freshTicket,
      check: async () => {
        assert.equal((await rest('POST', '/ticket/close', { cash: 1 })).error, 'необходимо открыть документ')
      },
    },
    {
      text: 'выполнить', hash: '/registration', test: 'cash-in-out', method: 'POST', route: '/cashInOut',
      prepare: async () => (await documents()).length,
      fill: () => field('cash').fill('500'),
      check: async (count) => assert.deepEqual((await documents()).slice(count).map((d) => d.kind), ['cash']),
    },
    {
      text: 'Печать ', hash: '/registration', test: 'print', method: 'POST', route: '/printString',
      fill: () => field('print-text').fill('Проверка печати'),
    },
    { text: ' X - отчет ', hash: '/report', test: 'x-report', method: 'GET', route: '/shift/report/x', prepare: cashIn },
    {
      text: ' Закрытие смены ', hash: '/report', test: 'close-shift', method: 'GET', route: '/shift/close',
      prepare: async () => {
        await cashIn()
        await target.cloud('/requests', 'DELETE')
      },
      check: async () => {
        const calls = await target.cloud('/requests')
        assert.equal(calls.filter((r) => r.method === 'POST' && /\/shifts\/\d+\/close$/.test(r.target)).length, 1)
      },
    },
    {
      text: ' Сохранить ', hash: '/settings', test: 'save', method: 'POST', route: '/settings/printer',
    },
  ]
  // A double click as the mouse gives it (the button is rendered disabled between the two), and two
  // clicks within one task (before any rendering: only the handler can refuse the second).
  const doubleClicks = {
    'a double click': (locator) => locator.dblclick(),
    'two clicks at once': (locator) => locator.evaluate((el) => {
      el.click()
      el.click()
    }),
  }

  // Holds the page's requests of `method` to `route` at the browser until release(), counting
  // them, and collects the envelopes the program answers them with.
  async function gate(t, method, route) {
    const url = `${target.url}/api/v1${route}`
    const state = { sent: 0, replies: [] }
    const held = []
    let released = false
    await page.route(url, (r) => {
      if (r.request().method() !== method) return r.continue()
      state.sent++
      if (released) return r.continue()
      held.push(r)
    })
    const onResponse = async (res) => {
      if (res.url() !== url || res.request().method() !== method) return
      state.replies.push(await res.json().catch((e) => ({ unread: e.message })))
    }
    page.on('response', onResponse)
    t.after(() => page.off('response', onResponse))
    state.release = () => {
      released = true
      held.splice(0).forEach((r) => r.continue())
    }
    return state
  }

  before(async () => {
    // Printing off: these tests are about what is sent, and each receipt would be printed.
    const off = {
      Enable: false, Type: 0, LineLength: 42, PrintFullString: true, LocalConnect: true, NetCon: '127.0.0.1:9100',
      PrinterEscPos: { CodePage: 6, QRAsImg: true }, WinPrint: { Name: '' },
    }
    assert.equal((await rest('POST', '/settings/printer', off)).code, 200)
  })

  for (const c of cases) {
    for (const [how, doubleClick] of Object.entries(doubleClicks)) {
      test(`"${c.text}" (${c.hash}) sends ${c.method} ${c.route} once on ${how}, disabled while it runs`, async (t) => {
        const baseline = await c.prepare?.()
        await open(c.hash)
        await c.ready?.()
        await c.fill?.()
        await enabled(c.test)
        assert.equal((await button(c.test).textContent()).trim(), c.text.trim())
        const requests = await gate(t, c.method, c.route)
        await doubleClick(button(c.test))
        await until(() => requests.sent, (n) => n > 0, 'requests sent')
        assert.equal(await button(c.test).isDisabled(), true)
        requests.release()
        await until(() => requests.replies.length, (n) => n >= requests.sent, 'replies')
        // Before the clock moves on, which would end the notice's time.
        if (c.shows) await notice().filter({ hasText: c.shows }).waitFor()
        await cooledDown(c.test)
        assert.equal(requests.sent, 1)
        assert.equal(requests.replies[0].code, 200, JSON.stringify(requests.replies[0]))
        if (!c.shows) assert.equal(await notice().count(), 0)
        await c.check?.(baseline)
      })
    }
  }

  // With the pages' clock stopped: the first navigation of a page waits for a timer of the
  // navigation drawer, and the still clock runs past it, well inside the settling time.
  const navigated = async (p) => {
    await p.waitForLoadState('load')
    await p.clock.runFor(10)
  }
  const openStill = async (hash) => {
    await open(hash, { settled: false })
    await navigated(page)
  }
  const settledAfter = async (p) => {
    await p.clock.runFor(1000)
    await p.locator('.v-main:not([data-settling])').waitFor()
  }
  const stopClock = async () => {
    await page.clock.install()
    await page.clock.pauseAt(Date.now() + 1000)
  }

  // A button takes no click for half a second after its page shows or the window gains focus,
  // unless the pointer came to it over the page: a page of another site can open the interface
  // under a still pointer between the two clicks of a double click it asked for. The pages' clock
  // stands still in these tests, so "right after the page shows" holds on however busy a machine;
  // runFor() moves it past the settling time.
  describe('right after the page shows', () => {
    before(stopClock)
    after(() => page.clock.resume())

    for (const c of cases) {
      test(`"${c.text}" (${c.hash}) ignores a click before the page has settled and takes one after`, async (t) => {
        const baseline = await c.prepare?.()
        await openStill(c.hash)
        await c.ready?.()
        await c.fill?.()
        const requests = await gate(t, c.method, c.route)
        requests.release()
        // The mouse, as a hand gives it: no wait for the button to be enabled.
        await button(c.test).click({ force: true })
        await settledAfter(page)
        await enabled(c.test)
        await button(c.test).click()
        await until(() => requests.replies.length, (n) => n > 0, 'replies')
        assert.equal(requests.sent, 1)
        assert.equal(requests.replies[0].code, 200, JSON.stringify(requests.replies[0]))
        await c.check?.(baseline)
      })
    }

    // No real window can gain focus or be hidden in a headless browser: the events are sent as
    // the browser would send them, with a click in the same task, before the page can redraw.
    for (const [what, event] of [['the window gains focus', 'focus'], ['the page becomes visible', 'visibilitychange']]) {
      test(`a click right after ${what} is ignored`, async (t) => {
        await cashIn()
        await openStill('/report')
        await settledAfter(page)
        await enabled('x-report')
        const requests = await gate(t, 'GET', '/shift/report/x')
        requests.release()
        await page.evaluate((kind) => {
          if (kind === 'focus') window.dispatchEvent(new Event('focus'))
          else document.dispatchEvent(new Event('visibilitychange'))
          document.querySelector('[data-test="x-report"]').click()
        }, event)
        assert.equal(await button('x-report').isDisabled(), true)
        await button('x-report').click({ force: true })
        await settledAfter(page)
        await button('x-report').click()
        await until(() => requests.replies.length, (n) => n > 0, 'replies')
        assert.equal(requests.sent, 1)
      })
    }

    // Moves the mouse in ten steps over `ms` of the page's clock (which also times its events)
    // from `from` to `to`, both in pixels from the middle of `locator`.
    async function approach(locator, from, ms, to = { x: 0, y: 0 }) {
      const box = await locator.boundingBox()
      const middle = { x: box.x + box.width / 2, y: box.y + box.height / 2 }
      for (let step = 0; step <= 10; step++) {
        const along = (a, b) => a + ((b - a) * step) / 10
        await page.mouse.move(middle.x + along(from.x, to.x), middle.y + along(from.y, to.y))
        await page.clock.runFor(ms / 10)
      }
    }
    // What a held button shows: the state for assistive technology and a hatching anyone sees.
    const looksHeld = (name) =>
      button(name).evaluate((el) => ({
        aria: el.getAttribute('aria-disabled'),
        hatched: getComputedStyle(el).backgroundImage.includes('repeating-linear-gradient'),
      }))
    const xReport = () => button('x-report')
    // How the press on " X - отчет " comes right after the page showed, and whether it acts.
    const presses = [
      {
        what: 'in a window in the background, the pointer coming to it over 300 ms, focus just before the press',
        acts: true,
        go: async () => {
          await settledAfter(page)
          await approach(xReport(), { x: 150, y: 120 }, 300)
          await page.evaluate(() => window.dispatchEvent(new Event('focus')))
        },
      },
      { what: 'a single jump of the pointer onto it', acts: false, go: () => approach(xReport(), { x: 0, y: 0 }, 0) },
      {
        what: 'the pointer moving over 300 ms but only on the button',
        acts: false,
        go: () => approach(xReport(), { x: 20, y: 5 }, 300),
      },
      {
        what: 'the pointer coming near it over 300 ms, the page navigating away and back, and a jump onto it',
        acts: false,
        go: async () => {
          await approach(xReport(), { x: 150, y: 120 }, 300, { x: 0, y: 60 })
          for (const [hash, shows] of [['#/', 'serial'], ['#/report', 'x-report']]) {
            await page.evaluate((to) => (location.hash = to), hash)
            await page.clock.runFor(10)
            await button(shows).waitFor()
          }
          await approach(xReport(), { x: 0, y: 0 }, 0)
        },
      },
    ]
    for (const p of presses) {
      test(`a press on " X - отчет " ${p.acts ? 'acts' : 'is ignored'} after ${p.what}`, async (t) => {
        await cashIn()
        // The pointer rests away from the button while the page shows.
        await page.mouse.move(5, 5)
        await openStill('/report')
        const requests = await gate(t, 'GET', '/shift/report/x')
        requests.release()
        await p.go()
        await page.mouse.down()
        await page.mouse.up()
        if (!p.acts) {
          assert.deepEqual(await looksHeld('x-report'), { aria: 'true', hatched: true })
          await settledAfter(page)
          assert.deepEqual(await looksHeld('x-report'), { aria: null, hatched: false })
          await xReport().click()
        }
        await until(() => requests.replies.length, (n) => n > 0, 'replies')
        assert.equal(requests.sent, 1)
        assert.equal(requests.replies[0].code, 200, JSON.stringify(requests.replies[0]))
      })
    }

    test('a page of another site that opens the report page under the pointer cannot close the shift', async (t) => {
      await cashIn()
      assert.equal((await target.cloud('/registers/1')).shiftOpen, true)
      await target.cloud('/requests', 'DELETE')
      const site = http.createServer((req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html' })
        res.end(`<a id="bait" href="${target.url}/#/report" target="_blank">Щёлкните дважды</a>`)
      })
      await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve))
      t.after(() => new Promise((resolve) => site.close(resolve)))
      await page.goto(`http://127.0.0.1:${site.address().port}/`)
      const opened = page.context().waitForEvent('page')
      await page.locator('#bait').click()
      const popup = await opened
      t.after(() => popup.close())
      popup.setDefaultTimeout(30000)
      await navigated(popup)
      const closes = []
      popup.on('request', (r) => r.url().endsWith('/api/v1/shift/close') && closes.push(r))
      const closeShift = popup.locator('[data-test="close-shift"]')
      await closeShift.waitFor()
      // The second click of the double click, at the button's spot as soon as it shows.
      assert.equal(await popup.locator('.v-main').getAttribute('data-settling'), 'true')
      await closeShift.click({ force: true })
      await settledAfter(popup)
      assert.equal((await target.cloud('/registers/1')).shiftOpen, true)
      // A second later the user's own click closes the shift.
      await closeShift.click()
      await until(() => target.cloud('/registers/1'), (r) => !r.shiftOpen, 'the shift at the cloud')
      assert.equal(closes.length, 1)
      const calls = await target.cloud('/requests')
      assert.equal(calls.filter((r) => r.method === 'POST' && /\/shifts\/\d+\/close$/.test(r.target)).length, 1)
    })
  })

  // A person's double click: the program answers in milliseconds, so the first call is over when
  // the second click comes; the button still takes no click for a second. The pages' clock
  // stands still, so the 120 ms and the second are the page's own however busy the machine.
  describe('soon after its call', () => {
    before(stopClock)
    after(() => page.clock.resume())
    const openSettled = async (hash) => {
      await openStill(hash)
      await settledAfter(page)
    }
    const replied = (requests, count) => until(() => requests.replies.length, (n) => n >= count, 'replies')

    for (const c of cases.filter(({ test }) => test === 'pay' || test === 'close-shift')) {
      test(`"${c.text}" (${c.hash}) acts once on two clicks 120 ms apart and shows no error`, async (t) => {
        const baseline = await c.prepare?.()
        await openSettled(c.hash)
        await c.fill?.()
        const requests = await gate(t, c.method, c.route)
        requests.release()
        await button(c.test).click()
        await replied(requests, 1)
        await page.clock.runFor(120)
        await button(c.test).click({ force: true })
        await page.clock.runFor(1000)
        await enabled(c.test)
        assert.equal(requests.sent, 1)
        assert.equal(requests.replies[0].code, 200, JSON.stringify(requests.replies[0]))
        assert.equal(await notice().count(), 0)
        await c.check?.(baseline)
      })
    }

    test('" X - отчет " acts again a second after its call, and " Закрытие смены " at once', async (t) => {
      await cashIn()
      await openSettled('/report')
      const reports = await gate(t, 'GET', '/shift/report/x')
      const closes = await gate(t, 'GET', '/shift/close')
      reports.release()
      closes.release()
      await button('x-report').click()
      await replied(reports, 1)
      await page.clock.runFor(1000)
      await button('x-report').click()
      await replied(reports, 2)
      assert.equal(await button('x-report').isDisabled(), true)
      await button('close-shift').click()
      await replied(closes, 1)
      assert.equal(reports.sent, 2)
      assert.equal(closes.sent, 1)
      assert.deepEqual([...reports.replies, ...closes.replies].map((r) => r.code), [200, 200, 200])
    })
  })
})

describe('pages of other sites', () => {
  // A browser whose own guard against public pages calling loopback addresses is off, as in
  // browsers that have none: the service's defences are what is tested. evil.example resolves to
  // this computer, as a name its owner rebinds to 127.0.0.1 would.
  let hostile
  let hostilePage
  before(async () => {
    hostile = await launch([
      '--host-resolver-rules=MAP evil.example 127.0.0.1',
      '--disable-features=BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights,' +
        'PrivateNetworkAccessRespectPreflightResults,LocalNetworkAccessChecks',
    ])
    hostilePage = await hostile.newPage()
    hostilePage.setDefaultTimeout(30000)
    hostilePage.setDefaultNavigationTimeout(30000)
  })
  after(() => hostile?.close())

  test('a page of another origin cannot show the interface in a frame', async (t) => {
    // The page of another site puts the report page, whose one button closes the shift, in a
    // frame, and a page of its own beside it to show that frames load at all.
    const site = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' })
      if (req.url === '/own') return res.end('<p id="own">own page</p>')
      res.end(`<iframe id="ui" src="${target.url}/#/report"></iframe><iframe id="own" src="/own"></iframe>`)
    })
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve))
    t.after(() => new Promise((resolve) => site.close(resolve)))
    const blocked = hostilePage.waitForEvent('console', (m) => m.text().includes("frame-ancestors 'none'"))
    await hostilePage.goto(`http://127.0.0.1:${site.address().port}/`, { waitUntil: 'load' })
    await blocked
    const own = await (await hostilePage.locator('iframe#own').elementHandle()).contentFrame()
    await own.locator('#own').waitFor()
    const ui = await (await hostilePage.locator('iframe#ui').elementHandle()).contentFrame()
    assert.match(ui.url(), /^chrome-error:/)
    assert.equal(await ui.locator('[data-test="close-shift"]').count(), 0)
  })

  test('a page at a foreign address at the service\'s port can neither read the settings nor run a route', async () => {
    // The address of anyone's server; the browser reaches this computer's loopback from it as a
    // browser without a local-network guard does (the page itself comes from the test).
    const stored = await settings()
    const port = new URL(target.url).port
    const foreign = `http://203.0.113.7:${port}`
    await hostilePage.route(`${foreign}/attack.html`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<p>a page of 203.0.113.7</p>' }))
    await hostilePage.goto(`${foreign}/attack.html`)
    await target.cloud('/requests', 'DELETE')
    const replies = await hostilePage.evaluate(async (service) => {
      const send = (route, init) =>
        fetch(`${service}/api/v1${route}`, init).then(
          async (r) => ({ route, status: r.status, text: await r.text() }),
          (e) => ({ route, failed: e.message }),
        )
      const sent = [await send('/settings'), await send('/shift/close'), await send('/opencashdrawer'),
        await send('/settings/printer/off'),
        await send('/settings', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"PinCode":"0000"}' })]
      // A WebSocket handshake is a GET with the page's Origin that no CORS rule guards.
      const socket = new WebSocket(`${service.replace('http:', 'ws:')}/api/v1/shift/report/x`)
      sent.push(await new Promise((resolve) => {
        socket.onopen = () => resolve({ route: 'WebSocket', opened: true })
        socket.onclose = (e) => resolve({ route: 'WebSocket', closed: e.code })
      }))
      return sent
    }, target.url)
    const [read, close, drawer, printingOff, change, socket] = replies
    for (const reply of [read, close, drawer, printingOff, change]) assert.equal(reply.status, 403, JSON.stringify(reply))
    assert.equal(read.text.includes(stored.Ecr.Password), false)
    assert.equal(read.text.includes(stored.Ecr.PinCode), false)
    assert.equal(socket.opened, undefined)
    // Nothing reached the cloud (no X report, no shift close) and nothing changed.
    assert.deepEqual(await target.cloud('/requests'), [])
    assert.deepEqual(await settings(), stored)
  })

  test('a page at a foreign name pointed at this computer cannot read or change the settings', async () => {
    const stored = (await settings()).Ecr
    const evil = `http://evil.example:${new URL(target.url).port}`
    // The interface itself is not served under that name.
    assert.equal((await hostilePage.goto(`${evil}/`)).status(), 403)
    // The attacker's page, then its own-origin calls, which now reach the service.
    await hostilePage.route(`${evil}/attack.html`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<p>a page of evil.example</p>' }))
    await hostilePage.goto(`${evil}/attack.html`)
    const replies = await hostilePage.evaluate(async (ecr) => {
      const read = await fetch('/api/v1/settings')
      const change = await fetch('/api/v1/settings', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ ...ecr, PinCode: '0000' }),
      })
      return [{ status: read.status, text: await read.text() }, { status: change.status, text: await change.text() }]
    }, { SerialNumber: stored.SerialNumber, Password: 'evil' })
    for (const { status, text } of replies) {
      assert.equal(status, 403, text)
      assert.equal(text.includes(stored.Password), false)
      assert.match(JSON.parse(text).error, /^requests for the host "evil\.example:\d+" are refused/)
    }
    assert.deepEqual((await settings()).Ecr, stored)
  })
})
