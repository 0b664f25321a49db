import { readNumber } from './number'

// The addItem body for the item form. A positive value goes, by the kind, to the discount
// ("d" amount, "dP" per cent) or, negated, to the markup ("m" amount, "mP" per cent).
export function itemBody(item) {
  let offerSum = 0
  let offerPercent = 0
  const value = readNumber(item.offerValue) ?? 0
  if (value > 0) {
    if (item.offerKind === 'd') offerSum = value
    else if (item.offerKind === 'dP') offerPercent = value
    else if (item.offerKind === 'm') offerSum = -value
    else if (item.offerKind === 'mP') offerPercent = -value
  }
  return {
    name: item.name,
    quantity: readNumber(item.quantity),
    price: readNumber(item.price),
    unit_code: item.unit,
    tax: Number(item.tax),
    excise: item.excise,
    offer_precent: offerPercent,
    offer_sum: offerSum,
    departament: 0,
  }
}
