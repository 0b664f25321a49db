/*
 * Checks how cloud replies become errors: parserResponse for each HTTP status, GetBadRequest for
 * each error code and meta shape, and a 400 body whose fields have the wrong JSON types. Bad
 * builds the 400 body the cloud would send. Each case table is looped, and the failing input is
 * streamed into the assertion message.
 */
#include <gtest/gtest.h>

#include "protocol/v125/protocol.h"
#include "service/tolvena/tolvena.h"

namespace verolin::tolvena {
namespace {

// Fields are pasted in unescaped, so code and message must hold no quotes. Meta is raw JSON text
// and defaults to null.
std::string Bad(const std::string& code, const std::string& message, const std::string& meta = "null") {
  return R"({"code":")" + code + R"(","message":")" + message + R"(","meta":)" + meta + R"(,"url":"/x"})";
}

class ErrorsTest : public ::testing::Test {
 protected:
  // Each test registers the protocol schema first and stops if that fails.
  void SetUp() override { ASSERT_TRUE(protocol::RegisterSchema().ok()); }
};

TEST_F(ErrorsTest, StatusCodes) {
  struct Case {
    std::string body;
    int status;
    Error request_error;
    std::string want;  // "" for success
  } cases[] = {
      {"{}", 200, Error(), ""},
      {"", 200, Error(), ""},
      {"{}", 401, Error(), "{DRV}  Авторизация не прошла. Проверьте ЗНМ и пароль приложения: [401] <nil>"},
      {"{}", 404, Error(), "{DRV}  Метод API Tolvena не поддерживается: [404] <nil>"},
      {"{}", 500, Error(), "{DRV}  Cервре не отвечает или отвечает плохо: [500] <nil>"},
      {"", 302, Error(), "{DRV}  Cервре не отвечает или отвечает плохо: [302] <nil>"},
      {"", 0, Error::New("не удалось опросить серврер: refused"),
       "{DRV}  Cервре не отвечает или отвечает плохо: [0] не удалось опросить серврер: refused"},
      {Bad("WRONG_PASSWORD", "bad pin"), 400, Error(), "{DRV}  ответ Tolvena: [WRONG_PASSWORD]\nОшибочный пароль (PIN code)"},
      {"{}", 400, Error(), "{DRV}  ответ Tolvena: []\n"},
  };
  // Success compares as an empty text and a failure by its message, so 401, 404 and 500 with no
  // request error each end in "<nil>".
  for (const auto& c : cases) {
    Error err = parserResponse(c.body, c.status, c.request_error);
    EXPECT_EQ(err ? err.message() : "", c.want) << c.status << " " << c.body;
  }
  // A non-JSON 400 fails in decoding, so only the prefix is checked. rfind at position 0 tests
  // that the message starts with it.
  Error not_json = parserResponse("<html>oops</html>", 400, Error());
  ASSERT_TRUE(not_json);
  EXPECT_EQ(not_json.message().rfind("{DRV} разбора плохого ответа от Tolvena: ", 0), 0u) << not_json.message();
}

TEST_F(ErrorsTest, ErrorCodesAndNotices) {
  // The notice is a JSON object encoded as a JSON string, as TICKET_ADS arrives. Its text is what
  // GetBadRequest appends after the line break.
  const std::string notice = R"("{\"info\":{\"type\":\"TICKET_AD_INFO\",\"version\":1},\"text\":\"Оплатите подписку\"}")";
  struct Case {
    std::string code, meta, want;
  } cases[] = {
      {"UNKNOW_ERROR", "null", "Неизвестная ошибка"},
      {"ACCESS_DENIED", "null", "Отказано в доступе"},
      {"WRONG_PASSWORD", "null", "Ошибочный пароль (PIN code)"},
      {"PERMISSION_ERROR", "null", "Недостаточно прав доступа"},
      {"DUPLICATE_EXTERNAL_ID", "null", "Дубликат ID чека"},
      {"CASH_REGISTER_OFFLINE_PERIOD_EXPIRED", "null", "Превышен лимит работы в автономно режиме 78 часов"},
      {"CASH_REGISTER_SHOULD_HAVE_SHIFT_OPEN", "null", "Смена Tolvena не открыта"},
      {"CASH_REGISTER_SHIFT_PERIOD_EXPIRED", R"({"SHIFT_OPEN_TIME":"2026-12-14T08:00:00"})",
       "Необхлжимо закрыть смену начатую 2026-12-14T08:00:00"},
      {"CASH_REGISTER_SHIFT_PERIOD_EXPIRED", R"({"SHIFT_OPEN_TIME":17})", "Необхлжимо закрыть смену начатую "},
      {"CASH_REGISTER_SHIFT_PERIOD_EXPIRED", "null", "Необхлжимо закрыть смену начатую "},
      {"CASH_REGISTER_SHIFT_PERIOD_EXPIRED", "[1]", "Необхлжимо закрыть смену начатую "},
      {"SOMETHING_NEW", "null", "cloud text"},
      {"BLOCKED", R"({"TICKET_ADS":)" + notice + "}", "cloud text\nОплатите подписку"},
      {"INVALID_TOKEN", R"({"TICKET_ADS":)" + notice + "}", "cloud text\nОплатите подписку"},
      {"BLOCKED", R"({"OTHER":1})", "cloud text"},
      {"BLOCKED", R"({"TICKET_ADS":null})", "cloud text"},
      {"BLOCKED", "null", "cloud text"},
      {"BLOCKED", R"("TICKET_ADS")", "cloud text"},
      {"BLOCKED", R"({"TICKET_ADS":"not json"})", "cloud text\n"},
      {"BLOCKED", R"({"TICKET_ADS":"{\"info\":{}}"})", "cloud text\n"},
      // A notice sent as an object is read as it stands; any other kind gives an empty notice.
      {"BLOCKED", R"({"TICKET_ADS":{"text":"Объект"}})", "cloud text\nОбъект"},
      {"INVALID_TOKEN", R"({"TICKET_ADS":42})", "cloud text\n"},
      {"INVALID_TOKEN", R"({"TICKET_ADS":["a"]})", "cloud text\n"},
  };
  for (const auto& c : cases) {
    // Each case goes through GetBadRequest and then parserResponse. Code and url must come back
    // unchanged.
    auto got = GetBadRequest(Bad(c.code, "cloud text", c.meta));
    ASSERT_TRUE(got.ok()) << c.code;
    // The cloud's text stays for unknown codes and for BLOCKED without a usable notice. A
    // TICKET_ADS that is present but unreadable still adds the line break.
    EXPECT_EQ(got->message, c.want) << c.code << " " << c.meta;
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(got->url, "/x");
    // The full error text must be the heading, the code in brackets, a line break and the same
    // message.
    Error err = parserResponse(Bad(c.code, "cloud text", c.meta), 400, Error());
    EXPECT_EQ(err.text(), "{DRV}  ответ Tolvena: [" + c.code + "]\n" + c.want);
  }
}

TEST_F(ErrorsTest, BadRequestOfTheWrongKinds) {
  // A number where code expects a string fails decoding, and the error carries the decoder's own
  // wording after the parse prefix.
  auto got = GetBadRequest(R"({"code":5,"message":"m"})");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "{DRV} разбора плохого ответа от Tolvena: json: cannot unmarshal number 5 into Go struct field "
            "BadReuest.code of type string");
}

}  // namespace
}  // namespace verolin::tolvena
