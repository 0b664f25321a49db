// Browser tests of the web interface: Debian's Chromium driven by playwright-core.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, beforeEach, describe, test } from 'node:test'
import { chromium } from 'playwright-core'
import { startTarget } from './target.mjs'

const artifacts = process.env.VEROLIN_E2E_ARTIFACTS || path.join(process.cwd(), 'e2e-artifacts')
fs.mkdirSync(artifacts, { recursive: true })

let target
let browser
let page

before(async () => {
  target = await startTarget()
  browser = await chromium.launch({
    executablePath: process.env.VEROLIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  })
})

after(async () => {
  await browser?.close()
  await target?.close()
})

beforeEach(async () => {
  await page?.context().close()
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: 'ru-RU' })
  page = await context.newPage()
  // Generous: the machine may be busy with parallel builds; every wait is still bounded.
  page.setDefaultTimeout(60000)
  page.setDefaultNavigationTimeout(60000)
})

const field = (name) => page.locator(`[data-test="${name}"] input`)
const button = (name) => page.locator(`[data-test="${name}"]`)
const notice = () => page.locator('.v-snackbar__content')

// Loads the interface afresh at the page after "#" (a hash change alone would keep the state).
async function open(hash) {
  await page.goto('about:blank')
  await page.goto(`${target.url}/#${hash}`)
  await page.locator('.v-main').waitFor()
}

async function shot(name) {
  await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true })
}

async function settings() {
  const res = await fetch(`${target.url}/api/v1/settings`)
  return (await res.json()).data
}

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
    await open('/')
    await page.getByLabel('Меню').click()
    await assert.doesNotReject(page.getByText('фискальный регистратор v.1.0.5').waitFor())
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

  test('saving credentials changes GET settings', async () => {
    await open('/')
    await field('serial').fill('010203040506')
    await field('password').fill('pass-word')
    await field('pin').fill('4321')
    await shot('connection')
    await button('save').click()
    await assert.doesNotReject(async () => {
      for (let i = 0; i < 50; i++) {
        if ((await settings()).Ecr.SerialNumber === '010203040506') return
        await page.waitForTimeout(100)
      }
      throw new Error('settings unchanged')
    })
    const ecr = (await settings()).Ecr
    assert.deepEqual(ecr, { SerialNumber: '010203040506', Password: 'pass-word', PinCode: '4321' })
    await button('check').click()
    await assert.doesNotReject(notice().filter({ hasText: ' :  ' }).waitFor())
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

  test('a whole receipt is registered', async (t) => {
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
    if (!target.receipts) return t.skip('the fake cloud register is checked by the service tests')
    let receipts = []
    for (let i = 0; i < 50 && receipts.length === 0; i++) {
      await page.waitForTimeout(100)
      receipts = await target.receipts()
    }
    assert.equal(receipts.length, 1)
    const [receipt] = receipts
    assert.equal(receipt.open.ticket_type, 'sale')
    assert.equal(receipt.open.email, 'buyer@example.com')
    assert.deepEqual(receipt.items, [{
      name: 'Шариковая ручка', quantity: 2, price: 150.5, unit_code: '796', tax: 12, excise: '',
      offer_precent: -5, offer_sum: 0, departament: 0,
    }])
    assert.deepEqual(receipt.pay, { cash: 316.05, card: 0, credit: 0 })
  })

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
    assert.deepEqual(await choices('printer-name', 'Office printer'), ['Receipt printer', 'Office printer'])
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
    await page.waitForFunction(async () => {
      const res = await fetch('/api/v1/settings')
      return (await res.json()).data.Printer.Type === 1
    })
    const printer = (await settings()).Printer
    assert.equal(printer.Enable, true)
    assert.equal(printer.WinPrint.Name, 'Office printer')
    assert.equal(printer.WinPrint.Format, '80')
    assert.equal(printer.NetCon, '127.0.0.1:9999')
    assert.equal(printer.LocalConnect, false)
  })

  test('save stays off when the settings could not be read, and shows a failed save', async (t) => {
    if (!target.fail) return t.skip('needs a target that can make a route fail')
    await target.fail('GET', '/settings', 'read refused')
    await open('/settings')
    await notice().filter({ hasText: 'read refused' }).waitFor()
    assert.equal(await button('save').isDisabled(), true)
    await target.fail('GET', '/settings', null)

    await target.fail('POST', '/settings/printer', 'write refused')
    await open('/settings')
    await page.waitForFunction(() => !document.querySelector('[data-test="save"]').disabled)
    await button('save').click()
    await notice().filter({ hasText: 'write refused' }).waitFor()
    await target.fail('POST', '/settings/printer', null)
  })
})

describe('report page', () => {
  test('report buttons are silent on success and show failures', async (t) => {
    await open('/report')
    await button('x-report').click()
    await shot('report')
    if (!target.fail) return t.skip('needs a target that can make a route fail')
    await target.fail('GET', '/shift/close', 'Смена не открыта')
    await button('close-shift').click()
    await notice().filter({ hasText: 'Смена не открыта' }).waitFor()
    await target.fail('GET', '/shift/close', null)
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
