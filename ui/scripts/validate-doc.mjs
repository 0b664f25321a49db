// Validates the service's API document as Swagger 2.0 and checks the values it must carry.
// Usage: node validate-doc.mjs DUMP_PROGRAM   (the program prints the filled document)
import { execFileSync } from 'node:child_process'
import assert from 'node:assert/strict'
import SwaggerParser from '@apidevtools/swagger-parser'

const text = execFileSync(process.argv[2], { encoding: 'utf8' })
const doc = JSON.parse(text)
await SwaggerParser.validate(structuredClone(doc))

assert.equal(doc.swagger, '2.0')
assert.equal(doc.host, '127.0.0.1:8900')
assert.equal(doc.basePath, '/api/v1')
assert.deepEqual(doc.schemes, [])
assert.equal(doc.info.version, '1.0.0')
assert.equal(doc.info.title, 'Tolvena Driver API')
assert.equal(doc.info.description, 'Описание API для взаимодействия интеграции.')

const operations = []
for (const [path, methods] of Object.entries(doc.paths)) {
  for (const [method, op] of Object.entries(methods)) operations.push({ path, method, op })
}
const byTag = (tag) => operations.filter((o) => o.op.tags.includes(tag)).map((o) => `${o.method.toUpperCase()} ${o.path}`).sort()
assert.deepEqual(byTag('Печать'), ['POST /barcode', 'POST /printString'])
assert.deepEqual(byTag('Документы'), [
  'GET /ticket/cancel', 'GET /ticket/repeat', 'POST /cashInOut', 'POST /ticket/addItem', 'POST /ticket/close', 'POST /ticket/open',
])
assert.deepEqual(byTag('Смена'), ['GET /shift/close', 'GET /shift/open', 'GET /shift/report/{repType}'])
assert.equal(operations.length, 11)

for (const { path, method, op } of operations) {
  assert.deepEqual(op.consumes, ['application/json'], path)
  assert.deepEqual(op.produces, ['application/json'], path)
  const ok = path === '/ticket/open' ? 'ResSuccessWithData' : 'ResSuccess'
  assert.equal(op.responses['200'].schema.$ref, `#/definitions/${ok}`, path)
  assert.equal(op.responses['400'].schema.$ref, '#/definitions/ResError', path)
  const body = op.parameters.filter((p) => p.in === 'body')
  if (method === 'post') {
    assert.equal(body.length, 1, path)
    assert.equal(body[0].name, 'Body')
    assert.equal(body[0].required, true)
  } else {
    assert.equal(body.length, 0, path)
  }
}
const report = doc.paths['/shift/report/{repType}'].get.parameters.find((p) => p.name === 'repType')
assert.deepEqual(report.enum, ['z', 'x'])

assert.deepEqual(Object.keys(doc.definitions).sort(), [
  'Barcode', 'Money', 'ResError', 'ResSuccess', 'ResSuccessWithData', 'Text', 'TicketItem', 'TicketOpen', 'TicketPay',
])
for (const [name, model] of Object.entries(doc.definitions)) {
  for (const [key, member] of Object.entries(model.properties)) {
    assert.match(member.description ?? '', /[А-Яа-яЁё]/, `${name}.${key} needs a Russian description`)
  }
}
assert.equal(doc.definitions.Barcode.properties.type.description, 'Тип штрихкода')
assert.equal(doc.definitions.TicketPay.properties.cash.description, 'Сумма наличными')
assert.deepEqual(doc.definitions.Barcode.properties.type.enum, ['ean8', 'ean13', 'code39', 'qr'])
assert.deepEqual(doc.definitions.TicketOpen.properties.lang.enum, ['0', '1'])
assert.deepEqual(doc.definitions.TicketOpen.properties.ticket_type.enum, ['sale', 'returnSale', 'buy', 'returnBuy', 'nonFiscal'])
console.log('API document: valid Swagger 2.0 with 11 operations')
