// Preloaded into the service under test (LD_PRELOAD): the syslog calls, which are the service's
// event log, append their lines to the file named by VEROLIN_SYSLOG_FILE instead, so that a test
// can read what the event log got. Without the variable the lines are dropped.

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

static void Append(int priority, const char* format, va_list args) {
  const char* path = getenv("VEROLIN_SYSLOG_FILE");
  if (path == NULL) return;
  char line[8192];
  int head = snprintf(line, sizeof line, "<%d> ", priority);
  int body = vsnprintf(line + head, sizeof line - (size_t)head - 1, format, args);
  size_t n = (size_t)head + (body < 0 ? 0 : (size_t)body);
  if (n > sizeof line - 2) n = sizeof line - 2;
  line[n++] = '\n';
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = write(fd, line, n);
  (void)written;
  close(fd);
}

void openlog(const char* ident, int option, int facility) {
  (void)ident;
  (void)option;
  (void)facility;
}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list args) { Append(priority, format, args); }

void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Append(priority, format, args);
  va_end(args);
}

void __syslog_chk(int priority, int flag, const char* format, ...) {
  (void)flag;
  va_list args;
  va_start(args, format);
  Append(priority, format, args);
  va_end(args);
}

void __vsyslog_chk(int priority, int flag, const char* format, va_list args) {
  (void)flag;
  Append(priority, format, args);
}
