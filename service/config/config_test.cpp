/*
 * Tests the process-wide configuration through Load, Start, Snapshot and the save calls. Each test
 * builds a fake environment whose variables come from a map, and points the data and configuration
 * folders at a fresh temporary folder. Load replaces the shared state each time, so each test sets
 * up everything it reads instead of relying on an earlier one. The reload test also runs the file
 * watcher on its own thread and waits for it by polling.
 */
#include "service/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "logging/applog.h"
#include "service/config/yaml_file.h"
#include "testing/temp_dir.h"

namespace verolin::config {
namespace {

using verolin::testing::ReadFile;
using verolin::testing::TempDir;
using verolin::testing::WriteFile;
using Vars = std::map<std::string, std::string>;

// The lookup captures the map by value, so the Environment outlives the caller's map. A name not
// in the map gives nullopt, like an unset variable. development selects the development naming
// that the Folders and development tests expect.
Environment FakeEnv(Vars vars, bool development = false) {
  Environment env;
  env.lookup = [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.development = development;
  return env;
}

// A data folder in a fresh temporary folder, given to the service as ALLUSERSPROFILE.
struct Installation {
  // Members initialize in declaration order: data is built from root and conf from data.
  // Reordering these fields would read a string that is not yet built.
  TempDir root;
  std::string data = root / "ecrTolvenaDriver";
  std::string conf = data + "/conf";

  // Creates the conf folder first, so a file can be written into a fresh root.
  void WriteConfig(std::string_view text) {
    std::filesystem::create_directories(conf);
    WriteFile(conf + "/production.yaml", text);
  }
  // emplace does not overwrite an ALLUSERSPROFILE the caller already put in vars.
  Environment Env(Vars vars = {}) {
    vars.emplace("ALLUSERSPROFILE", root.path());
    return FakeEnv(std::move(vars));
  }
};

// The 07777 mask drops the file-type bits and keeps only permission and mode bits, so the result
// compares directly with 0600.
mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The watcher reloads on another thread, so this polls every 10 ms for up to 10 s. It checks once
// more at the end, so a condition that turned true at the deadline still passes.
template <typename Pred>
bool WaitFor(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

TEST(Config, FileAndVariablesOverTheDefaults) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: no file
    Vars vars;
    std::function<void(const Cfg&)> check;
  };
  // Each case writes the file (or none), loads it and checks fields. Variables apply only to keys
  // the file holds, and bad values keep the earlier field.
  const Case cases[] = {
      {"variables alone change nothing", nullptr,
       {{"PRODUCTION_SERVER_PORT", "9100"}, {"PRODUCTION_NAME", "x"}},
       [](const Cfg& c) {
         EXPECT_EQ(c.Server.Port, "8900");
         EXPECT_EQ(c.Name, "verolin");
       }},
      {"a variable overrides a key the file holds, only that", "server:\n    port: 9000\n",
       {{"PRODUCTION_SERVER_PORT", "9100"}, {"PRODUCTION_SERVER_IP", "10.0.0.9"}},
       [](const Cfg& c) {
         EXPECT_EQ(c.Server.Port, "9100");
         EXPECT_EQ(c.Server.Ip, "127.0.0.1");
       }},
      {"a file that names the address opens the service to the network", "server:\n    ip: 0.0.0.0\n", {},
       [](const Cfg& c) { EXPECT_EQ(c.Server.Ip, "0.0.0.0"); }},
      {"an empty variable is ignored", "server:\n    port: 9000\n",
       {{"PRODUCTION_SERVER_PORT", ""}},
       [](const Cfg& c) { EXPECT_EQ(c.Server.Port, "9000"); }},
      {"keys in any letter case",
       "Server:\n  PORT: 9000\n  UploadLimit: 20\nECR:\n  PinCode: 1234\n",
       {{"PRODUCTION_ECR_PINCODE", "5678"}},
       [](const Cfg& c) {
         EXPECT_EQ(c.Server.Port, "9000");
         EXPECT_EQ(c.Server.UploadLimit, 20);
         EXPECT_EQ(c.Ecr.PinCode, "5678");
       }},
      {"a value that does not convert keeps its field", "log:\n    size: 20\n    age: 7\n",
       {{"PRODUCTION_LOG_SIZE", "abc"}},
       [](const Cfg& c) {
         EXPECT_EQ(c.Log.Size, 50);
         EXPECT_EQ(c.Log.Age, 7);
       }},
      {"numbers and Booleans from texts and back",
       "printer:\n  enable: \"true\"\n  linelength: '32'\n  netcon: 10.0.0.5:9100\n"
       "  drawer: {autoopen: 0, time1: 99999999999}\nlog: {console: yes, compress: F}\n"
       "name: 42\nunknown: {key: 1}\n",
       {},
       [](const Cfg& c) {
         EXPECT_TRUE(c.Printer.Enable);
         EXPECT_EQ(c.Printer.LineLength, 32);
         EXPECT_EQ(c.Printer.NetCon, "10.0.0.5:9100");
         EXPECT_FALSE(c.Printer.Drawer.AutoOpen);
         // 99999999999 does not fit the field, so the default 10 stays.
         EXPECT_EQ(c.Printer.Drawer.Time1, 10);  // out of the 32-bit range
         EXPECT_FALSE(c.Log.Console);            // "yes" is not a Boolean here
         EXPECT_FALSE(c.Log.Compress);
         EXPECT_EQ(c.Name, "42");
       }},
      {"a file that does not parse gives the defaults", "server: [port: 9000\n",
       {{"PRODUCTION_SERVER_PORT", "9100"}},
       [](const Cfg& c) { EXPECT_EQ(c.Server.Port, "8900"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    if (c.file) inst.WriteConfig(c.file);
    Load(inst.Env(c.vars));
    Cfg cfg = Snapshot();
    c.check(cfg);
    // No case sets development, so every case must keep the data folder as PDF path and the
    // production API URL.
    EXPECT_EQ(cfg.Printer.Pdf.Path, inst.data);
    EXPECT_EQ(cfg.Api.Url, kProductionApiUrl);
  }
}

TEST(Config, Folders) {
  struct Case {
    std::optional<std::string> allusersprofile;
    bool development;
    const char* data;
    const char* conf;
  };
  // Backslashes become slashes and doubled or trailing separators collapse. A missing
  // ALLUSERSPROFILE gives a relative folder, and a development build uses "./" folders whatever
  // the variable says.
  const Case cases[] = {
      {"C:\\ProgramData", false, "C:/ProgramData/ecrTolvenaDriver",
       "C:/ProgramData/ecrTolvenaDriver/conf"},
      {"/srv//data/", false, "/srv/data/ecrTolvenaDriver", "/srv/data/ecrTolvenaDriver/conf"},
      {std::nullopt, false, "ecrTolvenaDriver", "ecrTolvenaDriver/conf"},
      {"/srv", true, "./ecrTolvenaDriver", "./conf"},
  };
  for (const Case& c : cases) {
    Vars vars;
    if (c.allusersprofile) vars["ALLUSERSPROFILE"] = *c.allusersprofile;
    Environment env = FakeEnv(vars, c.development);
    EXPECT_EQ(DataFolder(env), c.data);
    EXPECT_EQ(ConfigFolder(env), c.conf);
    Load(env);
    // These read the environment that Load stored, so they must agree with the free functions
    // above.
    EXPECT_EQ(DefaultLogPath(), c.data);
    EXPECT_EQ(defaultConfigPath(), c.conf);
  }
}

TEST(Config, DevelopmentBuildUsesItsOwnNamesAndTheTestApi) {
  TempDir dir;
  WriteFile(dir / "development.yaml", "server:\n    port: 9000\n");
  WriteFile(dir / "production.yaml", "server:\n    port: 1\n");
  // The development build reads development.yaml and uses the DEVELOPMENT prefix, so
  // production.yaml's port is ignored and 9200 overrides the file's 9000.
  Load(FakeEnv({{"CONFIG_FILE_PATH", dir.path()}, {"DEVELOPMENT_SERVER_PORT", "9200"}}, true));
  Cfg cfg = Snapshot();
  EXPECT_EQ(cfg.Server.Port, "9200");
  EXPECT_EQ(cfg.Api.Url, kTestApiUrl);
  EXPECT_EQ(cfg.Printer.Pdf.Path, "./ecrTolvenaDriver");
}

TEST(Config, FolderFromTheVariableKeepsItsCaseAndFileTypeIsLowerCased) {
  TempDir dir;
  std::string folder = dir / "Mixed/Case";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/production.yml", "server:\n    port: 9000\n");
  Installation inst;
  // No production.yaml exists, so the search falls to the next extension, yml. The type "YAML" is
  // lower-cased before it is compared.
  Load(inst.Env({{"CONFIG_FILE_PATH", folder}, {"CONFIG_FILE_TYPE", "YAML"}}));
  EXPECT_EQ(Snapshot().Server.Port, "9000");
  EXPECT_EQ(SavePath(), folder + "/production.yml");  // saving writes the file that was read

  // "toml" is not read as YAML, so the defaults apply and the save path falls back to the conf
  // folder.
  Load(inst.Env({{"CONFIG_FILE_PATH", folder}, {"CONFIG_FILE_TYPE", "toml"}}));
  EXPECT_EQ(Snapshot().Server.Port, "8900");
  EXPECT_EQ(SavePath(), inst.conf + "/production.yaml");  // never YAML into a file of another type
}

TEST(Config, SaveFileWritesTheWholeRecordAsYaml) {
  Installation inst;
  Load(inst.Env());
  // The conf folder does not exist yet, so this save must create it.
  ASSERT_TRUE(SaveFile().ok());  // the conf folder is created
  const std::string path = inst.conf + "/production.yaml";
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(ReadFile(path), R"(name: verolin
api:
    url: )" + std::string(kProductionApiUrl) + R"(
ecr:
    serialnumber: ""
    password: ""
    pincode: ""
printer:
    enable: false
    type: 0
    linelength: 42
    printfullstring: true
    localconnect: true
    netcon: "192.168.1.100:9100"
    printerescpos:
        codepage: 6
        qrasimg: true
    winprint:
        name: ""
        orientarion: ""
        format: A4
        preview: true
    fr:
        protocol: 0
        port: ""
        operator: ""
        password: ""
        conpasswd: ""
    pdf:
        path: )" + inst.data + R"(
    printerrors: false
    drawer:
        number: 0
        time1: 10
        time2: 100
        autoopen: true
    language: 0
server:
    ip: "127.0.0.1"
    port: "8900"
    storepath: ./config/stores
    uploadlimit: 8
    uploadpath: ./config/uploads
    routerbasepath: /api/v1
    cors:
        allowedheader: Origin, X-Requested-With, Content-Type, Accept, Authorization
        allowedmethod: GET, POST, PUT, PATCH, DELETE, OPTIONS
        allowedorigin: "*"
    crypt:
        cryptprivatekeyfile: ./keys/private.key
        cryptpublickeyfile: ./keys/public.key
log:
    level: debug
    age: 30
    size: 50
    compress: true
    backups: 9
    console: false
)");

  // What was saved reads back as the same record.
  ASSERT_TRUE(UpdateAndSave([](Cfg& c) {
                // A password holding a colon and a quote, and a negative limit, check that
                // encoding and reading back keep such values unchanged.
                c.Ecr = {"123456789012", "pa: ss\"word", ""};
                c.Printer.Enable = true;
                c.Server.UploadLimit = -1;
              }).ok());
  // Encode memory, reload from disk and compare encodings: the saved file reads back as the same
  // record.
  std::string saved = EncodeYaml(Snapshot());
  Load(inst.Env());
  EXPECT_EQ(EncodeYaml(Snapshot()), saved);
  EXPECT_EQ(Snapshot().Ecr.Password, "pa: ss\"word");
}

TEST(Config, SaveFileFailsWithTheFileSystemsText) {
  TempDir dir;
  WriteFile(dir / "plain", "a file where a folder should be");
  // ALLUSERSPROFILE names a regular file, so creating the data folder beneath it fails with the
  // system's "not a directory" text. The file itself must stay untouched.
  Load(FakeEnv({{"ALLUSERSPROFILE", dir / "plain"}}));
  Error e = SaveFile();
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "mkdir " + dir.path() + "/plain/ecrTolvenaDriver: not a directory");
  EXPECT_EQ(ReadFile(dir / "plain"), "a file where a folder should be");

  // A failed save keeps the new values in memory.
  EXPECT_FALSE(UpdateAndSave([](Cfg& c) { c.Printer.Enable = true; }).ok());
  // The change stays in memory even though writing it failed.
  EXPECT_TRUE(Snapshot().Printer.Enable);
}

TEST(Config, ReloadsWhenTheFileIsEdited) {
  Installation inst;
  logging::LogConfig log = logging::NewConfig();
  log.filename = inst.root / "test.log";
  log.console = false;
  // Logs go to a file so the test can see the warning for a broken file, which changes no setting.
  ASSERT_TRUE(logging::NewLoggerWithConfig(log).ok());
  inst.WriteConfig("log:\n    level: info\n    size: 20\nserver:\n    uploadlimit: 2\n");
  // Start, unlike Load, also watches the file that was found.
  Start(inst.Env({{"PRODUCTION_SERVER_PORT", "9100"}}));
  EXPECT_EQ(Snapshot().Log.Level, "info");

  // An edit in place: the removed size keeps its value, a new key's variable now applies.
  WriteFile(inst.conf + "/production.yaml", "log:\n    level: warn\nserver:\n    port: 1\n");
  ASSERT_TRUE(WaitFor([] { return Snapshot().Log.Level == "warn"; }));
  Cfg cfg = Snapshot();
  // The new file lacks size, so the reload leaves the live value of 20 in place. The variable for
  // port now applies because the file holds that key.
  EXPECT_EQ(cfg.Log.Size, 20);
  EXPECT_EQ(cfg.Server.Port, "9100");
  EXPECT_EQ(cfg.Server.UploadLimit, 2);

  // A broken file keeps the values last read.
  WriteFile(inst.conf + "/production.yaml", "log: [\n");
  // A broken file changes no value, so the only sign that the event was handled is the warning in
  // the log.
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(inst.root / "test.log").find("error reading config file") != std::string::npos;
  }));
  EXPECT_EQ(Snapshot().Log.Level, "warn");

  // A save renames a new file over the old one: still watched.
  ASSERT_TRUE(UpdateAndSave([](Cfg& c) { c.Server.UploadLimit = 5; }).ok());
  WriteFile(inst.conf + "/production.yaml", "server:\n    uploadlimit: 7\n");
  ASSERT_TRUE(WaitFor([] { return Snapshot().Server.UploadLimit == 7; }));
  // The save wrote the whole record, including level warn, and the later edit has no log key, so
  // warn stays.
  EXPECT_EQ(Snapshot().Log.Level, "warn");
  // The watching ends before logging shuts down, and the log file is searched only after Shutdown.
  Stop();
  logging::Shutdown();
  EXPECT_NE(ReadFile(inst.root / "test.log").find("{config-load-file} config file changed WRITE"),
            std::string::npos);
}

TEST(Config, ApiKeyFromTheVariableElseTheFile) {
  Installation inst;
  Load(inst.Env());
  // With neither the variable nor the apikey file, the key is empty.
  EXPECT_EQ(ApiKey(), "");
  std::filesystem::create_directories(inst.conf);
  WriteFile(inst.conf + "/apikey", "5b0f3a52-1a6e-4c41-9d2d-7e1c2b3a4d5e\r\nsecond line\n");
  // Only the first line is used, and its trailing "\r" is trimmed as whitespace.
  EXPECT_EQ(ApiKey(), "5b0f3a52-1a6e-4c41-9d2d-7e1c2b3a4d5e");
  Load(inst.Env({{"VEROLIN_API_KEY", "from-the-environment"}}));
  // A non-empty variable wins over the file.
  EXPECT_EQ(ApiKey(), "from-the-environment");
}

}  // namespace
}  // namespace verolin::config
