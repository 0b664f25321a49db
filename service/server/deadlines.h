#pragma once
// The server's deadline arithmetic, in one place and without a clock of its own (the caller
// passes the moments): a head's deadline from its first byte, the idle bound from the moment a
// connection began to wait, a body read's deadline with its minimum rate, how the stop shortens
// a wait, and the Keep-Alive hint that tells the client the idle bound.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "service/server/server.h"

namespace verolin::server {

using DeadlineClock = std::chrono::steady_clock;

// When a connection waiting for a head is ended: Timeouts::head after the head's first byte
// (one total, however the rest trickles in), else Timeouts::idle after it began to wait.
DeadlineClock::time_point HeadDeadline(const Timeouts& timeouts, DeadlineClock::time_point waiting_since,
                                       std::optional<DeadlineClock::time_point> head_started);

// The end of the next read of a body whose first read began at `body_started` and which has
// brought `body_bytes` so far.
struct BodyReadDeadline {
  // When the average falls under Timeouts::body_min_rate if nothing more comes (never before
  // Timeouts::body_rate_after).
  DeadlineClock::time_point rate_end;
  // Timeouts::body_read from `now`, and never past Timeouts::body_total for the whole body.
  DeadlineClock::time_point read_end;

  DeadlineClock::time_point at() const { return std::min(rate_end, read_end); }
  // Whether a read that timed out at `now` ended for being too slow (the request then gets 408).
  bool TooSlowAt(DeadlineClock::time_point now) const { return rate_end <= read_end && now >= rate_end; }
};
BodyReadDeadline BodyReadDeadlineAt(const Timeouts& timeouts, DeadlineClock::time_point body_started,
                                    uint64_t body_bytes, DeadlineClock::time_point now);

// Once Stop began, the end of a wait: Timeouts::stop_grace after the stop (`stop_grace_end`), or
// after `grace_from` when that is later, so that a reply begun after the stop still gets the
// grace (`grace_from` time_point::min(): none).
DeadlineClock::time_point StopBound(const Timeouts& timeouts, DeadlineClock::time_point stop_grace_end,
                                    DeadlineClock::time_point grace_from);

// The value of the Keep-Alive field of a kept reply: the idle bound in whole seconds, at least 1
// ("timeout=120").
std::string KeepAliveText(std::chrono::milliseconds idle);

}  // namespace verolin::server
