/*
 * Works out the shift and number the register's next document will get, and gathers the register
 * record's preferences and configuration for receipts.
 */
#include "service/tolvena/register_settings.h"

namespace verolin::tolvena {

NextDocument NextDocumentOf(const CashRegister& ecr) {
  // With the shift closed, the next document opens a new shift: a closed shift 5 gives shift 6,
  // document 1.
  if (!ecr.shift_open) return {ecr.shift_number + 1, 1};
  return {ecr.shift_number, ecr.shift_document_number + 1};
}

Result<ReceiptSettings> ReceiptSettingsOf(const CashRegister* ecr) {
  if (!ecr) return Error::New("ошибка опроделения ККМ");
  if (!ecr->data || !ecr->data->preferences || !ecr->data->configuration) {
    return Error::New("в данных ККМ от Tolvena нет настроек (preferences, configuration)");
  }
  return ReceiptSettings{ecr, &*ecr->data->preferences, &*ecr->data->configuration};
}

}  // namespace verolin::tolvena
