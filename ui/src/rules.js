// Field rules for Vuetify inputs: each returns true or the message to show, with the field's name
// standing first in the message.
import { readable, readNumber } from './number'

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

export const positive = (v) => (readNumber(v) ?? 0) > 0 || 'Число не положительное'

// True when every rule passes for the value.
export function passes(value, rules) {
  return rules.every((rule) => rule(value) === true)
}
