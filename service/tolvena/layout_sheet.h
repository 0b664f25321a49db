#pragma once
// What the receipt and report layouts share: writing one job's lines so that the first failure
// stops every later step, and the header lines both documents begin with.

#include <cstdint>
#include <string>

#include "common/error.h"
#include "service/tolvena/layout.h"

namespace verolin::tolvena {

// One job on the current printer. After the first failed step every later step does nothing.
class Sheet {
 public:
  explicit Sheet(const JobContext& job) : job_(job) {}
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  const JobContext& job() const { return job_; }
  // A caption in the job's language.
  const std::string& caption(int number) const { return Caption(number, job_.printer.Language); }
  int language() const { return job_.printer.Language; }

  // One styled line.
  void Line(uint8_t justify, uint8_t size, const std::string& text);
  // A two-column line in the printer's width, left-aligned.
  void RL(const std::string& left, const std::string& right, uint8_t size = 0);
  // A rule across the line.
  void Rule();
  // The result of a step that is not a line (a QR code, a drawer pulse, a failed reading).
  void Step(Error result);
  bool ok() const { return error_.ok(); }

  // Finishes the job: Done with cut when every step succeeded (its error is the result), else
  // Done without cut and the first failure.
  Error Finish();

 private:
  const JobContext& job_;
  Error error_;
};

// Organisation, BIN, address, register numbers (printBaseHeader). A null record, or one without
// registration data, prints empty texts.
void PrintBaseHeader(Sheet& sheet, const CashRegister* ecr);

// The four-column line of document and shift numbers.
void PrintNumbersLine(Sheet& sheet, int32_t document_number, int32_t shift_number);

// The four-column line of a date (day-month-year) and a time (hour:minute).
void PrintDateTimeLine(Sheet& sheet, int year, int month, int day, int hour, int minute);

// The caption's text followed by ":" (the form of the header's labels).
std::string Label(const Sheet& sheet, int caption);

}  // namespace verolin::tolvena
