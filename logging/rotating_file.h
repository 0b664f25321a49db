#pragma once
// A log file that rotates by size. A rotated file is renamed to "<name>-<time><ext>" with the time
// of the rotation (2023-10-02T18-37-05.123); in the background, rotated files beyond the count or
// the age are deleted and the others are gzip-compressed (".gz" appended).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/error.h"

namespace verolin::logging {

struct RotationSettings {
  std::string filename;       // path of the live file
  int64_t max_size_bytes = 0;  // <= 0: 100 MiB
  int max_age_days = 0;        // <= 0: no age limit
  int max_backups = 0;         // <= 0: no count limit
  bool local_time = true;      // name rotated files in local time (else UTC)
  bool compress = false;
};

class RotatingFile {
 public:
  explicit RotatingFile(RotationSettings settings);
  ~RotatingFile();  // Close()
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Appends `data` in one piece, rotating first when it would make the file larger than the
  // maximum size. Creates the file (0600) and its folders (0755) on the first write. Fails when
  // `data` alone is larger than the maximum size or the file cannot be written. Thread-safe:
  // concurrent writes go to the kernel side by side (one append each) and wait for each other
  // only while the file is opened or rotated.
  verolin::Error Write(std::string_view data);

  // Closes the file and waits until the background deletion and compression have finished.
  // Writing after Close opens the file again. REQUIRES: no Write runs at the same time.
  void Close();

 private:
  verolin::Error Append(std::string_view data);  // REQUIRES: mu_ held, shared or exclusive
  // Writes all of `data`, going on after a write the kernel cut short; on failure, how much went.
  verolin::Error WriteAll(std::string_view data, size_t& written);
  verolin::Error OpenExistingOrNew(size_t incoming);
  verolin::Error OpenNew();
  std::string NextBackupName();
  void RequestMill();
  void MillLoop();
  void MillOnce();

  const RotationSettings settings_;
  const int64_t max_size_;

  // Writers hold it shared across their append; opening, rotating and closing hold it exclusive,
  // so a rotation waits for the appends to the old file and no append meets a closed descriptor.
  std::shared_mutex mu_;
  int fd_ = -1;                   // changed only under the exclusive lock
  std::atomic<int64_t> size_{0};  // bytes reserved in the open file (fetch_add when shared)
  // A write that failed after part of its line reached the file (a full disk) left the file
  // inside that line; the next append ends it first.
  std::atomic<bool> line_cut_{false};
  uint64_t generation_ = 0;       // counts opens and rotations, so that only one writer rotates
  int64_t last_backup_ms_ = 0;    // time in the newest backup name, to keep names unique

  std::mutex mill_mu_;  // guards the mill state
  std::condition_variable mill_cv_;
  std::thread mill_;
  bool mill_pending_ = false;
  bool mill_stop_ = false;
};

}  // namespace verolin::logging
