#include "service/tolvena/register_settings.h"

namespace verolin::tolvena {

Result<ReceiptSettings> ReceiptSettingsOf(const CashRegister* ecr) {
  if (!ecr) return Error::New("ошибка опроделения ККМ");
  if (!ecr->data || !ecr->data->preferences || !ecr->data->configuration) {
    return Error::New("в данных ККМ от Tolvena нет настроек (preferences, configuration)");
  }
  return ReceiptSettings{ecr, &*ecr->data->preferences, &*ecr->data->configuration};
}

}  // namespace verolin::tolvena
