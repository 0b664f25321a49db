// Field rules for Vuetify inputs: each returns true or the message to show, with the field's name
// standing first in the message.

const text = (v) => (v === null || v === undefined ? '' : String(v))

export const required = (field) => (v) => text(v) !== '' || `${field} не может быть пустым`

export const minLength = (field, length) => (v) =>
  text(v).length >= length || `${field} не может быть меньше ${length} символов.`

export const maxLength = (field, length) => (v) =>
  text(v).length <= length || `${field} не может быть больше ${length} символов.`

export const digits = (field, length) => (v) =>
  (/^[0-9]*$/.test(text(v)) && text(v).length === length) || `${field} должно быть ${length} символа. (${text(v)})`

export const notEmpty = (v) => text(v).trim() !== '' || 'Пустое значение.'

export const positive = (v) => (text(v) !== '' && Number(v) > 0) || 'Число не положительное'

// True when every rule passes for the value.
export function passes(value, rules) {
  return rules.every((rule) => rule(value) === true)
}
