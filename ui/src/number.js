// What a number field holds, read as the number it sends. Russian and Kazakh keyboards type a
// decimal comma, so "12,5" reads as 12.5 just as "12.5" does; the browser's own number input
// would drop the comma (or the whole value) and send 125.
const NUMBER = /^[+-]?(\d+([.,]\d*)?|[.,]\d+)$/

// The number in `value`: null for an empty field, undefined for text that is not one number
// ("1,2,3", "12.5.1", letters). Numbers pass as they are.
export function readNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined
  const text = value === null || value === undefined ? '' : String(value).trim()
  if (text === '') return null
  if (!NUMBER.test(text)) return undefined
  return Number(text.replace(',', '.'))
}

export const readable = (value) => readNumber(value) !== undefined

// How many digits stand after the decimal mark of what the field holds ("1,005" has 3).
export function decimalsOf(value) {
  const mark = /[.,](\d*)$/.exec(String(value ?? '').trim())
  return mark ? mark[1].length : 0
}

// The numbers of a record of fields, each read by readNumber(); undefined when one of them is not
// a number, so that nothing is sent.
export function readNumbers(fields) {
  const numbers = {}
  for (const [key, value] of Object.entries(fields)) {
    numbers[key] = readNumber(value)
    if (numbers[key] === undefined) return undefined
  }
  return numbers
}
