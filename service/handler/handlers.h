#pragma once
// The REST handlers: each decodes its body, calls the cloud register client, the single print
// jobs or the configuration, and answers with the reply envelope.

#include <memory>

#include "service/handler/client.h"
#include "service/handler/cross_site.h"
#include "service/router/http.h"
#include "service/router/router.h"

namespace verolin::handler {

class Handlers {
 public:
  // Creates the one client with `factory` and keeps it for every handler; a failed first login
  // is only logged (the next cloud operation logs in again). Call before serving.
  void Init(const ClientFactory& factory);
  // The client Init made.
  const std::shared_ptr<Client>& client() const { return client_; }

  void GetDrvVersion(router::ResponseWriter& w, router::Request& r);
  void GetStatus(router::ResponseWriter& w, router::Request& r);
  void GetLastError(router::ResponseWriter& w, router::Request& r);
  void ShiftOpen(router::ResponseWriter& w, router::Request& r);
  void Report(router::ResponseWriter& w, router::Request& r);
  void ShiftClose(router::ResponseWriter& w, router::Request& r);
  void OpenDocument(router::ResponseWriter& w, router::Request& r);
  void AddItem(router::ResponseWriter& w, router::Request& r);
  void CloseDocument(router::ResponseWriter& w, router::Request& r);
  void CancelDocument(router::ResponseWriter& w, router::Request& r);
  void RepeatDocument(router::ResponseWriter& w, router::Request& r);
  void GetCashInOut(router::ResponseWriter& w, router::Request& r);
  void PrintString(router::ResponseWriter& w, router::Request& r);
  void PrintBarcode(router::ResponseWriter& w, router::Request& r);
  void OpenCashDrawer(router::ResponseWriter& w, router::Request& r);
  void GetVats(router::ResponseWriter& w, router::Request& r);
  void GetUnits(router::ResponseWriter& w, router::Request& r);
  void GetPrinters(router::ResponseWriter& w, router::Request& r);
  void GetPrinterTypes(router::ResponseWriter& w, router::Request& r);
  void GetSettings(router::ResponseWriter& w, router::Request& r);
  void SetEcrSettings(router::ResponseWriter& w, router::Request& r);
  void GetPrinterOn(router::ResponseWriter& w, router::Request& r);
  void GetPrinterOff(router::ResponseWriter& w, router::Request& r);
  void SetPrinterSettings(router::ResponseWriter& w, router::Request& r);

 private:
  std::shared_ptr<Client> client_;
};

// The REST sub-router (paths below the base path) with every route bound to `handlers`, POST
// bodies required to be JSON, pages of other sites refused as `site` tells (RefuseCrossSite), and
// every route that acts closed to browsers that show no page of this service
// (ActsOnlyForOwnPages).
std::shared_ptr<router::Router> RestRouter(std::shared_ptr<Handlers> handlers, SiteSettings site);

}  // namespace verolin::handler
