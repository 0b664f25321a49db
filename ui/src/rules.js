// Field rules for Vuetify inputs: each returns true or the message to show, with the field's name
// standing first in the message.
import { decimalsOf, readable, readNumber } from './number'

const text = (v) => (v === null || v === undefined ? '' : String(v))

export const required = (field) => (v) => text(v) !== '' || `${field} не может быть пустым`

export const minLength = (field, length) => (v) =>
  text(v).length >= length || `${field} не может быть меньше ${length} символов.`

export const maxLength = (field, length) => (v) =>
  text(v).length <= length || `${field} не может быть больше ${length} символов.`

export const digits = (field, length) => (v) =>
  (/^[0-9]*$/.test(text(v)) && text(v).length === length) || `${field} должно быть ${length} символа. (${text(v)})`

export const notEmpty = (v) => text(v).trim() !== '' || 'Пустое значение.'

export const number = (v) => readable(v) || 'Не число: введите, например, 12,5 или 12.5'

// The rules of a number field: one number first, then the page's own.
export const numberRules = (rules = []) => [number, ...rules]

// Amounts go to the cloud in tiyn and quantities in thousandths: a digit past that would be
// rounded away without a word.
const atMostDecimals = (count, message) => (v) => decimalsOf(v) <= count || message
export const tiyn = atMostDecimals(2, 'Не больше двух знаков после запятой: например, 12,99')
export const thousandths = atMostDecimals(3, 'Не больше трёх знаков после запятой: например, 1,125')

export const positive = (v) => (readNumber(v) ?? 0) > 0 || 'Число не положительное'

// True when every rule passes for the value.
export function passes(value, rules) {
  return rules.every((rule) => rule(value) === true)
}
