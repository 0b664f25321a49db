// fake-cloud: the fake cloud register as a program, for demos and end-to-end tests.
//
//   fake-cloud --port N --cert-dir DIR [--api-key KEY] [--register SERIAL:PASSWORD:PIN]...
//
// Writes its CA to DIR/ca.pem, serves HTTPS on 127.0.0.1:N under "/partner/api" (and the admin
// routes under "/admin/"), prints one JSON line with the port, base URL, API key and registers
// once it is ready, and runs until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "testing/fake_cloud/fake_cloud.h"

namespace {

int Usage() {
  std::cerr << "usage: fake-cloud --port N --cert-dir DIR [--api-key KEY] "
               "[--register SERIAL:PASSWORD:PIN]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using verolin::fake_cloud::FakeCloud;
  using verolin::fake_cloud::Json;
  FakeCloud::Options options;
  std::string cert_dir;
  std::vector<verolin::fake_cloud::RegisterSpec> registers;
  bool have_port = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (arg == "--port") {
      try {
        int port = std::stoi(value);
        if (port < 0 || port > 65535) return Usage();
        options.port = static_cast<uint16_t>(port);
        have_port = true;
      } catch (const std::exception&) {
        return Usage();
      }
    } else if (arg == "--cert-dir") {
      cert_dir = value;
    } else if (arg == "--api-key") {
      options.api_key = value;
    } else if (arg == "--register") {
      size_t a = value.find(':'), b = value.find(':', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos) return Usage();
      verolin::fake_cloud::RegisterSpec spec;
      spec.serial_number = value.substr(0, a);
      spec.password = value.substr(a + 1, b - a - 1);
      spec.pin = value.substr(b + 1);
      registers.push_back(spec);
    } else {
      return Usage();
    }
  }
  if (!have_port || cert_dir.empty()) return Usage();

  // Signals are taken by sigwait below, not by a handler.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto cloud = FakeCloud::Start(options);
  if (!cloud.ok()) {
    std::cerr << "fake-cloud: " << cloud.error().message() << "\n";
    return 1;
  }
  if (auto err = (*cloud)->WriteCaFile(cert_dir + "/ca.pem")) {
    std::cerr << "fake-cloud: " << err.message() << "\n";
    return 1;
  }
  Json list = Json::array();
  for (auto& spec : registers) {
    std::string serial = spec.serial_number;
    list.push_back({{"id", (*cloud)->AddRegister(std::move(spec))}, {"serialNumber", serial}});
  }
  Json ready = {{"port", (*cloud)->port()}, {"baseUrl", (*cloud)->BaseUrl()},
                {"apiKey", (*cloud)->api_key()}, {"caFile", cert_dir + "/ca.pem"}, {"registers", list}};
  std::cout << ready.dump() << std::endl;

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
