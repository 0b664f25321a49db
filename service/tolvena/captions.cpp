// The caption table in Russian and Kazakh, the lookups by protocol enumeration, and the unit table.

#include <array>
#include <utility>

#include "service/tolvena/layout.h"

namespace verolin::tolvena {
namespace {

using Pair = std::pair<std::string, std::string>;  // Russian, Kazakh

// Indexed by caption number: each pair's position is its number, which the lookup tables below
// rely on, so entries must not be reordered or removed.
const std::array<Pair, kCaptionCount>& Captions() {
  static const std::array<Pair, kCaptionCount> table = {{
      {"БИН (ИИН) ", "БСН (ЖСН) "},
      {"ЗНМ", "МЗН"},
      {"РНМ", "МТН"},
      {"Документ", "Құжат"},
      {"Смена", "Ауысым"},
      {"Дата", "Күні"},
      {"Время", "Уақыт"},
      {"Итого", "Барлығы"},
      {"Сумма", "Сома"},
      {"Сдача", "Қайтарым"},
      {"Фискальный признак", "Фискалдық белгі"},
      {"Для проверки чека отсканируйте QR-код", "Чекті тексеру үшін QR-код арқылы тексеріңіз"},
      {"X-Отчет", "X-Есеп"},
      {"Z-Отчет", "Z-Есеп"},
      {"НДС", "ҚҚС"},
      {"в т.ч. НДС", "он. ішін. ҚҚС"},
      {"Данные о покупателе", "Сатып алушы"},
      {"Начало", "Басы"},
      {"Конец", "Соңы"},
      {"В кассе", "Кассадағы ақша"},
      {"Выручка", "Кіріс"},
      {"Чеков за смену", "Ауысымдағы чектер саны"},
      {" --- Отчет по секциям ---", "--- Бөлім туралы есеп ---"},
      {"--- Отчет продаж ---", "--- Сату есебі ---"},
      {"Продажа", "Сату"},
      {"Возврат продажи", "Қайтару"},
      {"Покупка", "Сатып алу"},
      {"Возврат покупки", "Сатып алуды қайтару"},
      {"Наличными", "Қолма-қол ақша"},
      {"Картой", "Карта"},
      {"В кредит", "Несие"},
      {"Мобильный", ""},
      {"", ""},
      {"Сторно", ""},
      {"Скидка", "Жеңілдік"},
      {"Надбавка", "Үстеме"},
      {"Сторно скидки", ""},
      {"Сторно надбавки", ""},
      {"Внесение", "Ақша салу"},
      {"Выплата", "Ақшаны алу"},
      {"Накопления на начало дня", "Ауысым басындағы нөлденбейтін сома"},
      {"Накопления на конец дня", "Ауысым соңындағы нөлденбейтін сома"},
  }};
  return table;
}

// The caption of `value` in a table of (value, caption number) pairs, "" when it has none.
template <size_t N>
std::string Lookup(const std::array<std::pair<int, int>, N>& map, int value, int language) {
  // Linear search in table order; the first pair with a matching value wins.
  for (const auto& [v, caption] : map) {
    if (v == value) return Caption(caption, language);
  }
  // A value with no pair, such as an unknown operation, gives an empty text in both languages.
  return "";
}

}  // namespace

// Returns a reference into static storage that stays valid for the whole process.
const std::string& Caption(int number, int language) {
  static const std::string empty;
  // A negative number or one past the table gives the shared empty string instead of reading
  // outside the array.
  if (number < 0 || number >= kCaptionCount) return empty;
  const Pair& pair = Captions()[static_cast<size_t>(number)];
  // Language 1 picks Kazakh and every other value picks Russian; some Kazakh entries are empty, so
  // caption 31 in language 1 gives "".
  return language == 1 ? pair.second : pair.first;
}

std::string getOperationName(int operation, int language) {
  // Example: operation 0 maps to caption 26, so getOperationName(0, 1) gives "Сатып алу" and
  // getOperationName(0, 0) gives "Покупка".
  static constexpr std::array<std::pair<int, int>, 4> map = {{{0, 26}, {1, 27}, {2, 24}, {3, 25}}};
  return Lookup(map, operation, language);
}

std::string getPaymentName(int payment, int language) {
  // Payment 3 has no caption number; its text is returned before the lookup, whatever the
  // language.
  if (payment == 3) return "Тарой";  // tare has one text in both languages
  // Payment 4 maps to caption 31, whose Kazakh text is empty, so in language 1 it gives "".
  static constexpr std::array<std::pair<int, int>, 4> map = {{{0, 28}, {1, 29}, {2, 30}, {4, 31}}};
  return Lookup(map, payment, language);
}

std::string getMoneyPlacementName(int placement, int language) {
  // Placement 0 gives caption 38 and 1 gives caption 39; any other placement gives "".
  static constexpr std::array<std::pair<int, int>, 2> map = {{{0, 38}, {1, 39}}};
  return Lookup(map, placement, language);
}

std::string getItemTypeName(int item_type, int language) {
  // Item type 1 maps to caption 32, empty in both languages; types 3 and 5 go to captions 35 and
  // 34, out of numeric order.
  static constexpr std::array<std::pair<int, int>, 6> map = {
      {{1, 32}, {2, 33}, {3, 35}, {4, 37}, {5, 34}, {6, 36}}};
  return Lookup(map, item_type, language);
}

const std::vector<UnitCode>& UnitCodes() {
  // Built once on the first call and shared; each of the sixteen entries gives three texts in the
  // order of UnitCode's members.
  static const std::vector<UnitCode> units = {
      {"796", "PIECE", "шт"},          {"163", "GRAM", "г"},
      {"166", "KILOGRAM", "кг"},       {"168", "TON", "тонн."},
      {"112", "LITER", "литр"},        {"006", "METER", "м"},
      {"055", "SQUARE_METER", "м2"},   {"113", "CUBIC_METER", "м3"},
      {"059", "HECTARE", "га"},        {"359", "DAY", "сутки"},
      {"356", "HOUR", "час"},          {"362", "MONTH", "месяц"},
      {"778", "PACKAGE", "упак"},      {"715", "PAIR", "пара"},
      {"018", "RUNNING_METER", "м.пог"}, {"876", "ONE_SERVICE", "одн.усл"},
  };
  return units;
}

}  // namespace verolin::tolvena
