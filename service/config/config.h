#pragma once
// The process-wide configuration: built-in defaults, then the file <environment>.yaml of the
// configuration folder, then environment variables for the keys the file holds; reloaded when the
// file changes and written back by SaveFile. Every read and change goes through one lock.

#include <functional>
#include <string>

#include "common/error.h"
#include "service/config/build_info.h"
#include "service/config/cfg.h"
#include "service/config/environment.h"

namespace verolin::config {

// The start-up: Load, then watching the file that was read. Call once on the main thread before
// anything reads the configuration.
void Start(const Environment& env = Environment::Process());

// The start-up without the watching: decides the environment and folders, reads the file
// ($CONFIG_FILE_PATH or the configuration folder; type $CONFIG_FILE_TYPE or yaml) and sets Cfg to
// the defaults with the file's values and their variables over them. Replaces any earlier state
// and stops an earlier watcher. A missing or unreadable file is logged at debug level.
void Load(const Environment& env = Environment::Process());

// Ends the watching (at service stop). Cfg keeps its values.
void Stop();

// A copy of the whole Cfg, taken under the configuration lock.
Cfg Snapshot();

// Runs `read` on the live Cfg under the configuration lock, without copying it: for a setting
// read on every request. `read` must not call back into this module.
void Read(const std::function<void(const Cfg&)>& read);

// Runs `change` on the live Cfg under the configuration lock. `change` must not call back into
// this module.
void Update(const std::function<void(Cfg&)>& change);

// Update, then SaveFile, both under one hold of the lock, so the file holds what memory holds.
// Cfg keeps the change when saving fails.
Error UpdateAndSave(const std::function<void(Cfg&)>& change);

// Writes the whole Cfg as YAML to the file read at start, else to <environment>.yaml in the
// configuration folder (created when missing): a temporary file beside it renamed over it, mode
// 0600. Fails with the file system's error text.
Error SaveFile();

// The file SaveFile writes.
std::string SavePath();

// The data folder (log file, PDF output).
std::string DefaultLogPath();
// The configuration folder.
std::string defaultConfigPath();

// The cloud partner API key: $VEROLIN_API_KEY when set and not empty, else the first line of the
// file "apikey" in the configuration folder, else "". Never log it.
std::string ApiKey();

}  // namespace verolin::config
