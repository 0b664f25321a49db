/*
 * Implements the REST handlers and wires them into the router. A fiscal handler first decodes its
 * body, if it has one: DecodeBuffered for receipts and printing, DecodeStreamed for cash and
 * settings. It then calls the matching Client operation with a deadline counted from the request's
 * arrival, and answers through the envelope helpers with success and data, or a 400 carrying the
 * error text. Settings handlers change the configuration through config::UpdateAndSave. RestRouter
 * registers each route as reading or acting; acting routes are also closed to browsers that show
 * no sign of the service's own page. client_ is set only by Init.
 */
#include "service/handler/handlers.h"

#include "common/log_text.h"
#include "printing/uniprint/module.h"
#include "printing/uniprint/settings_check.h"
#include "service/config/config.h"
#include "service/handler/body.h"
#include "service/handler/cross_site.h"
#include "service/router/envelope.h"
#include "service/structs/settings_json.h"
#include "service/tolvena/layout.h"
#include "service/tolvena/tolvena.h"

namespace verolin::handler {
namespace {

using router::Request;
using router::ResponseWriter;

// Success, or 400 with the error's text.
void Reply(ResponseWriter& w, const Error& err) {
  // The error's message goes to the caller as it is; an empty Error gives success with an empty
  // message.
  if (err) router::ResponseBadRequest(w, err.message());
  else router::ResponseSuccess(w, "");
}

// Until when a call may wait for the register and start its cloud requests.
Deadline DeadlineOf(const Request& r) { return r.arrived + tolvena::kFiscalCallDeadline; }

// Applies `change` to the configuration and saves the file.
void SaveSettings(ResponseWriter& w, const std::function<void(config::Cfg&)>& change) {
  // The outcome of the update and save reaches the caller through Reply: a 400 with its text, or
  // success.
  Reply(w, config::UpdateAndSave(change));
}

}  // namespace

// client_ is kept even when the login failed; that error is only logged, and later calls report
// their own errors.
void Handlers::Init(const ClientFactory& factory) {
  auto [client, err] = factory();
  client_ = std::move(client);
  if (err) logging::Error("%v", LogText(err.message()));
}

void Handlers::GetDrvVersion(ResponseWriter& w, Request&) {
  router::ResponseSuccessWithData(w, "", std::string(config::Version));
}

void Handlers::GetStatus(ResponseWriter& w, Request& r) {
  // A request that arrived at time t has until t + kFiscalCallDeadline to win the lock; after
  // that, Status answers with the busy refusal as a 400.
  Result<nlohmann::ordered_json> ecr = client_->Status(DeadlineOf(r));
  if (!ecr.ok()) return router::ResponseBadRequest(w, ecr.error().message());
  router::ResponseSuccessWithData(w, "", std::move(*ecr));
}

void Handlers::GetLastError(ResponseWriter& w, Request&) {
  // The message is taken, not just read, which is why this read-like route is registered as
  // acting.
  router::ResponseSuccessWithData(w, "", router::TakeLastMessage());
}

void Handlers::ShiftOpen(ResponseWriter& w, Request& r) { Reply(w, client_->ShiftOpen(DeadlineOf(r))); }

void Handlers::Report(ResponseWriter& w, Request& r) {
  logging::Debug("{handler} Method: %v, URI: %v, Address: %v", r.method, LogText(r.target), LogText(r.remote_addr));
  std::string kind = router::URLParam(r, "repType");
  // Only these four names pass; every one of them, z and z_full included, prints the current-shift
  // report through ShiftPrint and does not call ShiftClose.
  if (kind != "x" && kind != "z" && kind != "x_full" && kind != "z_full")
    return router::ResponseBadRequest(w, "Неизвестный тип отчета");
  Reply(w, client_->ShiftPrint(DeadlineOf(r)));
}

void Handlers::ShiftClose(ResponseWriter& w, Request& r) { Reply(w, client_->ShiftClose(DeadlineOf(r))); }

void Handlers::OpenDocument(ResponseWriter& w, Request& r) {
  logging::Debug("{DRV} OpenDocument");
  structs::TicketOpen body;
  // A body that fails to decode is answered with 400 before the client is called, so no lock is
  // taken for it.
  if (Error err = DecodeBuffered(r, structs::TicketOpenDecoder(), body))
    return router::ResponseBadRequest(w, err.message());
  auto opened = client_->OpenFiscalDoc(body, DeadlineOf(r));
  if (!opened.ok()) return router::ResponseBadRequest(w, opened.error().message());
  router::ResponseSuccessWithData(w, "", structs::ToJson(*opened));
}

void Handlers::AddItem(ResponseWriter& w, Request& r) {
  logging::Debug("{DRV} AddItem");
  structs::TicketItem body;
  if (Error err = DecodeBuffered(r, structs::TicketItemDecoder(), body))
    return router::ResponseBadRequest(w, err.message());
  Reply(w, client_->AddItem(body, DeadlineOf(r)));
}

void Handlers::CloseDocument(ResponseWriter& w, Request& r) {
  logging::Debug("{DRV} CloseDocument");
  structs::TicketPay body;
  if (Error err = DecodeBuffered(r, structs::TicketPayDecoder(), body))
    return router::ResponseBadRequest(w, err.message());
  auto closed = client_->CloseFiscalDoc(body, DeadlineOf(r));
  if (!closed.ok()) return router::ResponseBadRequest(w, closed.error().message());
  router::ResponseSuccessWithData(w, "", structs::ToJson(*closed));
}

void Handlers::CancelDocument(ResponseWriter& w, Request& r) { Reply(w, client_->CancelDocument(DeadlineOf(r))); }

void Handlers::RepeatDocument(ResponseWriter& w, Request& r) { Reply(w, client_->RepeatDocument(DeadlineOf(r))); }

void Handlers::GetCashInOut(ResponseWriter& w, Request& r) {
  logging::Debug("{handler} [%v] URI: %v, Address: %v", r.method, LogText(r.target), LogText(r.remote_addr));
  structs::Money body;
  // Only the first JSON value counts here. Its decode error is logged, while the caller gets a
  // fixed message.
  if (Error err = DecodeStreamed(r, structs::MoneyDecoder(), body)) {
    logging::Error("%v", LogText(err.message()));
    return router::ResponseBadRequest(w, "ошибочное значение");
  }
  // Zero is refused here because CashInOutCom requires cash != 0; a body of {"Cash": 0} gets a 400
  // with the value appended to the message.
  if (body.Cash == 0) return router::ResponseBadRequest(w, Sprintf("ошибочное значение: %v", body.Cash));
  Reply(w, client_->CashInOutCom(body.Cash, DeadlineOf(r)));
}

void Handlers::PrintString(ResponseWriter& w, Request& r) {
  logging::Debug("{DRV} PrintString");
  structs::Text body;
  if (Error err = DecodeBuffered(r, structs::TextDecoder(), body))
    return router::ResponseBadRequest(w, err.message());
  Reply(w, client_->PrintText(body.PrintText, DeadlineOf(r)));
}

void Handlers::PrintBarcode(ResponseWriter& w, Request& r) {
  logging::Debug("{DRV} PrintBarcode");
  structs::Barcode body;
  if (Error err = DecodeBuffered(r, structs::BarcodeDecoder(), body))
    return router::ResponseBadRequest(w, err.message());
  Reply(w, client_->PrintBarcode(body, DeadlineOf(r)));
}

void Handlers::OpenCashDrawer(ResponseWriter& w, Request& r) {
  logging::Debug("{DRV} OpenCashDrawer");
  Reply(w, client_->OpenCashDrawer(DeadlineOf(r)));
}

void Handlers::GetVats(ResponseWriter& w, Request&) {
  // A fixed comma-separated list of rates, not read from the register.
  router::ResponseSuccessWithData(w, "", "12,8,0,-1");
}

void Handlers::GetUnits(ResponseWriter& w, Request&) {
  auto rows = nlohmann::ordered_json::array();
  // Each row copies the three fields of tolvena's unit table, in the table's order.
  for (const auto& u : tolvena::UnitCodes())
    rows.push_back({{"Code", u.Code}, {"Type", u.Type}, {"Name", u.Name}});
  router::ResponseSuccessWithData(w, "", std::move(rows));
}

void Handlers::GetPrinters(ResponseWriter& w, Request&) {
  auto names = nlohmann::ordered_json::array();
  for (const auto& name : uniprint::GetPrinters()) names.push_back(name);
  router::ResponseSuccessWithData(w, "", std::move(names));
}

void Handlers::GetPrinterTypes(ResponseWriter& w, Request&) {
  auto types = uniprint::GetPrinterTypes();
  logging::Debug("uniprint.GetPrinterTypes() : %v", uniprint::PrinterTypesText(types));
  auto items = nlohmann::ordered_json::array();
  for (const auto& t : types) items.push_back({{"value", t.Value}, {"text", t.Name}});
  router::ResponseSuccessWithData(w, "", std::move(items));
}

void Handlers::GetSettings(ResponseWriter& w, Request&) {
  // The whole configuration snapshot is sent, the register's password included; only
  // RefuseCrossSite guards this reading route.
  router::ResponseSuccessWithData(w, "", structs::CfgJson(config::Snapshot()));
}

void Handlers::SetEcrSettings(ResponseWriter& w, Request& r) {
  config::EcrSettings body;
  if (Error err = DecodeStreamed(r, structs::EcrDecoder(), body))
    return router::ResponseBadRequest(w, err.message());
  // The whole Ecr section is replaced by the decoded body below, so these three fields are checked
  // as non-empty first.
  if (body.SerialNumber.empty() || body.Password.empty() || body.PinCode.empty())
    return router::ResponseBadRequest(w, "empty data");
  // The body is captured by reference; SaveSettings applies the change before this handler
  // returns.
  SaveSettings(w, [&](config::Cfg& cfg) { cfg.Ecr = body; });
}

void Handlers::GetPrinterOn(ResponseWriter& w, Request&) {
  SaveSettings(w, [](config::Cfg& cfg) { cfg.Printer.Enable = true; });
}

void Handlers::GetPrinterOff(ResponseWriter& w, Request&) {
  SaveSettings(w, [](config::Cfg& cfg) { cfg.Printer.Enable = false; });
}

void Handlers::SetPrinterSettings(ResponseWriter& w, Request& r) {
  uniprint::Printer body = structs::ZeroPrinter();
  if (Error err = DecodeStreamed(r, structs::PrinterDecoder(), body))
    return router::ResponseBadRequest(w, err.message());
  // The printer settings are checked before anything is saved, so a refused setting never reaches
  // the file.
  if (Error err = uniprint::CheckPrinterSettings(body)) return router::ResponseBadRequest(w, err.message());
  // The PDF folder holds the viewer program the service starts: only the file may set it.
  SaveSettings(w, [&](config::Cfg& cfg) {
    // Any Pdf.Path sent in the body is overwritten with the configured one, read inside the update
    // so that it is the current value.
    body.Pdf.Path = cfg.Printer.Pdf.Path;
    cfg.Printer = body;
  });
}

std::shared_ptr<router::Router> RestRouter(std::shared_ptr<Handlers> h, SiteSettings site) {
  auto api = std::make_shared<router::Router>();
  // Both middlewares apply to every route registered below, whether it reads or acts.
  api->Use(RefuseCrossSite(site));
  api->Use(RequireJsonPost());
  // A route that only reads answers every caller RefuseCrossSite lets through; one that acts
  // answers no browser that shows no page of this service.
  auto reads = [h](void (Handlers::*method)(ResponseWriter&, Request&)) -> router::Handler {
    // Copies the shared pointer, so the Handlers live as long as any registered handler does.
    return [h, method](ResponseWriter& w, Request& r) { ((*h).*method)(w, r); };
  };
  // reads and site are captured by reference, so acts is fit only for use while RestRouter runs;
  // ActsOnlyForOwnPages keeps its own copy of site.
  auto acts = [&reads, &site](void (Handlers::*method)(ResponseWriter&, Request&)) {
    return ActsOnlyForOwnPages(reads(method), site);
  };
  api->Get("/version", reads(&Handlers::GetDrvVersion), router::Waits::kNever);
  api->Get("/status", reads(&Handlers::GetStatus));
  api->Get("/lastError", acts(&Handlers::GetLastError), router::Waits::kNever);  // it clears what it reads
  api->Route("/shift", [&](router::Router& shift) {
    shift.Get("/open", acts(&Handlers::ShiftOpen));
    shift.Get("/report/{repType}", acts(&Handlers::Report));
    shift.Get("/close", acts(&Handlers::ShiftClose));
  });
  api->Route("/ticket", [&](router::Router& ticket) {
    ticket.Post("/open", acts(&Handlers::OpenDocument));
    ticket.Post("/addItem", acts(&Handlers::AddItem));
    ticket.Post("/close", acts(&Handlers::CloseDocument));
    // Cancel and repeat are GETs, so RequireJsonPost does not apply to them; only RefuseCrossSite
    // and acts guard them.
    ticket.Get("/cancel", acts(&Handlers::CancelDocument));
    ticket.Get("/repeat", acts(&Handlers::RepeatDocument));
  });
  api->Post("/cashInOut", acts(&Handlers::GetCashInOut));
  api->Post("/printString", acts(&Handlers::PrintString));
  api->Post("/barcode", acts(&Handlers::PrintBarcode));
  api->Get("/opencashdrawer", acts(&Handlers::OpenCashDrawer));
  api->Get("/vats", reads(&Handlers::GetVats), router::Waits::kNever);
  api->Get("/units", reads(&Handlers::GetUnits), router::Waits::kNever);
  api->Get("/printers", reads(&Handlers::GetPrinters));
  api->Get("/prnTypes", reads(&Handlers::GetPrinterTypes));
  api->Route("/settings", [&](router::Router& settings) {
    settings.Get("/", reads(&Handlers::GetSettings));
    settings.Post("/", acts(&Handlers::SetEcrSettings));
    settings.Route("/printer", [&](router::Router& printer) {
      // Switching the printer on or off is a GET that saves the file, which is why these routes
      // are registered as acting.
      printer.Get("/on", acts(&Handlers::GetPrinterOn));
      printer.Get("/off", acts(&Handlers::GetPrinterOff));
      printer.Post("/", acts(&Handlers::SetPrinterSettings));
    });
  });
  return api;
}

}  // namespace verolin::handler
