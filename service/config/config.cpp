#include "service/config/config.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/ascii.h"
#include "common/fs.h"
#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/config/overlay.h"
#include "service/config/save_file.h"
#include "service/config/watcher.h"
#include "service/config/yaml_file.h"

namespace verolin::config {
namespace {

constexpr unsigned kFileMode = 0600;  // the file holds the register's password and PIN

// The extensions the loader looks for, in order; then the bare name.
constexpr const char* kExtensions[] = {"json", "toml", "yaml", "yml", "properties", "props",
                                       "prop", "hcl",  "tfvars", "dotenv", "env", "ini"};

struct State {
  std::mutex mu;  // the configuration lock: guards everything below
  Cfg cfg;
  Environment env = Environment::Process();
  std::string prefix = "PRODUCTION";
  std::string file_type = "yaml";
  std::string file;        // the file found at start, "" when none
  std::string save_path;   // where SaveFile writes
  Leaves leaves;           // the file's values as last read
  std::unique_ptr<FileWatcher> watcher;

  State() : save_path(JoinPath(ConfigFolder(env), EnvironmentName(env) + ".yaml")) {}
};

State& TheState() {
  static State* state = new State();  // lives to process end: the watcher thread may still run
  return *state;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// JSON is read as the YAML it also is.
bool ReadsAsYaml(const std::string& type) {
  return type == "yaml" || type == "yml" || type == "json";
}

Result<std::string> FindFile(const std::string& folder, const std::string& name) {
  for (const char* ext : kExtensions) {
    std::string path = JoinPath(folder, name + "." + ext);
    if (IsFile(path)) return path;
  }
  std::string bare = JoinPath(folder, name);
  if (IsFile(bare)) return bare;
  return Error::New(Sprintf("Config File \"%s\" Not Found in \"[%s]\"", name, folder));
}

Result<Leaves> ReadFile(const std::string& path, const std::string& type) {
  if (!ReadsAsYaml(type)) return Error::New(Sprintf("Unsupported Config Type \"%s\"", type));
  std::ifstream in(path, std::ios::binary);
  if (!in) return SysError("open", path, errno);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return SysError("read", path, errno);
  return ParseYamlLeaves(text);
}

// The watcher's handler: re-read the file, then lay its values over the live Cfg again. A file
// that does not parse leaves the values last read in force, and so does a removed one.
void OnFileChange(std::string_view kinds) {
  if (kinds == "REMOVE") {
    logging::Warn("{config-load-file} config file removed: the settings in force are kept, "
                 "later edits are not followed until a restart");
    return;
  }
  State& s = TheState();
  // Read under the lock: a save made between reading and applying would otherwise be undone by
  // the older content until the next event.
  std::lock_guard lock(s.mu);
  Result<Leaves> read = ReadFile(s.file, s.file_type);
  if (!read.ok()) logging::Warn("{config-load-file} error reading config file: %v", LogText(read.error().message()));
  logging::Debug("{config-load-file} config file changed %v", kinds);
  if (read.ok()) s.leaves = std::move(read.value());
  Overlay(s.cfg, s.leaves, s.prefix, s.env);
}

Error SaveLocked(State& s) { return ReplaceFile(s.save_path, EncodeYaml(s.cfg), kFileMode); }

std::unique_ptr<FileWatcher> TakeWatcher(State& s) {
  std::lock_guard lock(s.mu);
  return std::move(s.watcher);
}

}  // namespace

void Load(const Environment& env) {
  State& s = TheState();
  TakeWatcher(s).reset();  // stopped outside the lock: its handler takes the lock

  const std::string name = EnvironmentName(env);
  const std::string folder = env.NonEmpty("CONFIG_FILE_PATH").value_or(ConfigFolder(env));
  const std::string type = ToLowerAscii(env.NonEmpty("CONFIG_FILE_TYPE").value_or("yaml"));

  std::string file;
  Leaves leaves;
  Result<std::string> found = FindFile(folder, name);
  Result<Leaves> read = found.ok() ? ReadFile(found.value(), type) : Result<Leaves>(found.error());
  if (found.ok()) file = found.value();
  if (read.ok()) {
    leaves = std::move(read.value());
  } else {
    logging::Debug("{config-load-file} error loading config file, %v", LogText(read.error().message()));
  }

  Cfg cfg;
  cfg.Printer.Pdf.Path = DataFolder(env);
  if (env.development) cfg.Api.Url = std::string(kTestApiUrl);
  std::string prefix = ToUpperAscii(name);
  Overlay(cfg, leaves, prefix, env);

  std::lock_guard lock(s.mu);
  s.cfg = std::move(cfg);
  s.env = env;
  s.prefix = std::move(prefix);
  s.file_type = type;
  s.file = file;
  // YAML never goes into a file of another type: that one is left alone.
  s.save_path =
      !file.empty() && ReadsAsYaml(type) ? file : JoinPath(ConfigFolder(env), name + ".yaml");
  s.leaves = std::move(leaves);
}

void Start(const Environment& env) {
  Load(env);
  State& s = TheState();
  std::lock_guard lock(s.mu);
  if (s.file.empty()) return;  // no file at start: nothing to watch
  Result<std::unique_ptr<FileWatcher>> w = FileWatcher::Start(s.file, OnFileChange);
  if (!w.ok()) {
    logging::Warn("{config-load-file} cannot watch the config file: %v", LogText(w.error().message()));
    return;
  }
  s.watcher = std::move(w.value());
}

void Stop() { TakeWatcher(TheState()).reset(); }

Cfg Snapshot() {
  State& s = TheState();
  std::lock_guard lock(s.mu);
  return s.cfg;
}

void Read(const std::function<void(const Cfg&)>& read) {
  State& s = TheState();
  std::lock_guard lock(s.mu);
  read(s.cfg);
}

void Update(const std::function<void(Cfg&)>& change) {
  State& s = TheState();
  std::lock_guard lock(s.mu);
  change(s.cfg);
}

Error UpdateAndSave(const std::function<void(Cfg&)>& change) {
  State& s = TheState();
  std::lock_guard lock(s.mu);
  change(s.cfg);
  return SaveLocked(s);
}

Error SaveFile() {
  State& s = TheState();
  std::lock_guard lock(s.mu);
  return SaveLocked(s);
}

std::string SavePath() {
  State& s = TheState();
  std::lock_guard lock(s.mu);
  return s.save_path;
}

std::string DefaultLogPath() {
  State& s = TheState();
  std::lock_guard lock(s.mu);
  return DataFolder(s.env);
}

std::string defaultConfigPath() {
  State& s = TheState();
  std::lock_guard lock(s.mu);
  return ConfigFolder(s.env);
}

std::string ApiKey() {
  Environment env;
  {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    env = s.env;
  }
  if (std::optional<std::string> key = env.NonEmpty("VEROLIN_API_KEY")) return *key;
  std::ifstream in(JoinPath(ConfigFolder(env), "apikey"));
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

}  // namespace verolin::config
