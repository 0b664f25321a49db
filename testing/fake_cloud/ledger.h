#pragma once
// The fake cloud's books: registers, their shifts and documents, and the replies built from them.
// Not locked: the fake cloud holds its lock around every use.

#include <map>
#include <string>
#include <vector>

#include "testing/fake_cloud/fake_cloud.h"

namespace verolin::fake_cloud {

// A reply of the partner API.
struct CloudReply {
  int status = 200;
  Json body;
};

// A 400-style error reply: {"code","message","meta","url"}.
CloudReply ErrorReply(int status, const std::string& code, const std::string& message,
                      const std::string& url);

// Local wall-clock time as "2023-10-02T18:37:05.123" and as a protocol DateTime.
std::string NowText();
Json NowDateTime();

struct Shift {
  int number = 0;
  bool open = false;
  std::string open_time, close_time;
  Json open_date_time, close_date_time;
  // Never-reset sums per operation name, in hundredths, at the shift's start.
  std::map<std::string, uint64_t> start_sums;
};

struct Register {
  int id = 0;
  RegisterSpec spec;
  std::string token;
  Shift shift;                  // the current or last shift
  int shift_document_number = 0;
  std::vector<Document> documents;
  std::map<std::string, uint64_t> non_nullable_sums;
  std::map<int, Json> closed_reports;  // ShiftResponse of each closed shift, by number
};

class Ledger {
 public:
  int Add(RegisterSpec spec);
  Register* ById(int id);
  Register* BySerial(const std::string& serial);
  const std::vector<Register>& registers() const { return registers_; }

  // The register's CashRegister record with its overlay applied.
  Json Record(const Register& r) const;
  // The System record listing every register.
  Json List() const;

  // Registers a receipt ("ticket") or cash operation ("cash") whose body was read strictly;
  // opens a shift when none is open. Returns the TicketResponse.
  Json Enter(Register& r, const std::string& kind, Json body, const std::string& request_id);
  // The earlier reply for a registration id, or null.
  const Document* FindByRequestId(const Register& r, const std::string& request_id) const;
  CloudReply CloseShift(Register& r, int number, const std::string& url);
  CloudReply ShiftReport(const Register& r, int number, const std::string& url) const;
  CloudReply Reprint(const Register& r, int number, const std::string& url) const;

 private:
  Json BuildShiftResponse(const Register& r, bool closing) const;
  std::vector<Register> registers_;
  int next_document_id_ = 1000;
};

// A protocol Money in hundredths (bills as a string or a number), and back.
uint64_t CentsOf(const Json& money);
Json MoneyJson(uint64_t cents);

// The ZXReport of the register's current shift from its documents.
Json BuildZxReport(const Register& r, bool closing);

}  // namespace verolin::fake_cloud
