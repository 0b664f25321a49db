#include "service/handler/body.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/case_fold.h"
#include "common/gofmt.h"
#include "common/json_parse.h"
#include "common/json_writer.h"
#include "common/utf8.h"
#include "service/router/envelope.h"

namespace verolin::handler {
namespace {

constexpr std::string_view kMask = "******";

// Folded as the decoder matches keys, so every key that would reach a secret field is masked.
bool IsSecretKey(std::string_view key) { return EqualFold(key, "password") || EqualFold(key, "pincode"); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Text kept up to a limit; what comes after it is dropped and the text marked as cut.
class LimitedText {
 public:
  explicit LimitedText(size_t limit) : limit_(limit) {}

  void Append(std::string_view s) {
    if (cut_) return;
    size_t room = limit_ - text_.size();
    if (s.size() <= room) {
      text_.append(s);
      return;
    }
    text_.append(s.substr(0, Utf8Prefix(s, room)));
    cut_ = true;
  }
  // As a quoted JSON string. Each byte of `s` becomes at least one byte of text, so no more of
  // a long string than the room left is quoted.
  void AppendQuoted(std::string_view s) {
    if (cut_) return;
    std::string quoted;
    json::AppendQuoted(quoted, s.substr(0, Utf8Prefix(s, limit_ - text_.size())));
    Append(quoted);
  }

  const std::string& text() const { return text_; }
  bool cut() const { return cut_; }
  // Bytes that can still be kept.
  size_t room() const { return cut_ ? 0 : limit_ - text_.size(); }

 private:
  size_t limit_;
  std::string text_;
  bool cut_ = false;
};

// Writes the value it is given as compact JSON, the values of secret members masked.
class MaskingSink : public json::ValueSink {
 public:
  explicit MaskingSink(LimitedText& out) : out_(out) {}

  // Room for what is still kept, and a character more, so that a text cut where it is read is
  // never cut inside what is kept (nothing once the text is cut).
  size_t TextLimit() const override { return out_.cut() ? 0 : out_.room() + 4; }
  void Scalar(json::Value& v) override {
    switch (v.kind) {
      case json::Value::Kind::kNull: out_.Append("null"); break;
      case json::Value::Kind::kBool: out_.Append(v.boolean ? "true" : "false"); break;
      case json::Value::Kind::kNumber: out_.Append(v.text); break;
      case json::Value::Kind::kString: out_.AppendQuoted(v.text); break;
      case json::Value::Kind::kArray:
      case json::Value::Kind::kObject: break;  // they come part by part
    }
  }
  void BeginObject() override { Open("{", "}"); }
  json::ValueSink& Member(std::string_view key) override {
    Separate();
    out_.AppendQuoted(key);
    out_.Append(":");
    if (!IsSecretKey(key)) return Child();
    out_.AppendQuoted(kMask);
    return json::Discard();
  }
  void BeginArray() override { Open("[", "]"); }
  json::ValueSink& Item() override {
    Separate();
    return Child();
  }
  void End() override { out_.Append(closer_); }

 private:
  void Open(std::string_view opener, std::string_view closer) {
    out_.Append(opener);
    closer_ = closer;
    first_ = true;
  }
  void Separate() {
    if (!first_) out_.Append(",");
    first_ = false;
  }
  // One child for every member or item in turn: each is done before the next begins.
  MaskingSink& Child() {
    if (!child_) child_ = std::make_unique<MaskingSink>(out_);
    return *child_;
  }

  LimitedText& out_;
  std::string_view closer_;
  bool first_ = true;
  std::unique_ptr<MaskingSink> child_;
};

}  // namespace

struct BodyLog::State {
  json::ReadFn body;
  size_t length = 0;
  bool read_failed = false;
  bool valid = false;
  LimitedText text{kBodyLogLimit};
  MaskingSink masking{text};
};

BodyLog::BodyLog(json::ReadFn body) : state_(std::make_unique<State>()) { state_->body = std::move(body); }

BodyLog::~BodyLog() = default;

Error BodyLog::Parse(json::ValueSink& sink) {
  State* state = state_.get();
  json::ReadFn counting = [state](char* buf, size_t cap) -> Result<size_t> {
    Result<size_t> n = state->body(buf, cap);
    if (n.ok()) state->length += *n;
    else state->read_failed = true;
    return n;
  };
  json::BothSinks both(state->masking, sink);
  Error err = json::ParseAll(counting, both);
  state->valid = !err;
  return err;
}

std::optional<std::string> BodyLog::Line() const {
  if (state_->read_failed) return std::nullopt;
  if (!state_->valid) return Sprintf("(%d bytes, not valid JSON)", state_->length);
  if (!state_->text.cut()) return state_->text.text();
  return state_->text.text() + Sprintf(" (%d bytes)", state_->length);
}

std::string BodyForLog(std::string_view body) {
  size_t pos = 0;
  BodyLog log([body, pos](char* buf, size_t cap) mutable -> Result<size_t> {
    size_t n = std::min(cap, body.size() - pos);
    std::copy_n(body.data() + pos, n, buf);
    pos += n;
    return n;
  });
  (void)log.Parse(json::Discard());
  return log.Line().value_or("");
}

bool IsJsonContentType(std::string_view value) {
  return EqualFoldAscii(Trim(value.substr(0, value.find(';'))), "application/json");
}

router::Middleware RequireJsonPost() {
  return [](router::Handler next) -> router::Handler {
    return [next = std::move(next)](router::ResponseWriter& w, router::Request& r) {
      if (r.method == "POST" && !IsJsonContentType(r.headers.Get("Content-Type"))) {
        router::ResponseBadRequest(w, "Content-Type must be application/json");
        return;
      }
      next(w, r);
    };
  };
}

}  // namespace verolin::handler
