// Requests to stop the process (SIGINT, SIGTERM and SIGHUP on Linux; Ctrl+C,
// Ctrl+Break and closing the console on Windows), taken as a flag for a
// command that stops only where its output is whole, and says so.
//
// After catch_stop_requests, the first request sets the flag, and a system
// call it interrupts fails with EINTR (Linux: no automatic restart), so that
// a read waiting for input ends. A second request ends the process at once,
// as without the handler. A request the process was started to ignore (nohup,
// a background job) stays ignored.
//
// On Linux a request is taken by a thread that does not hold requests back:
// hold_stop_requests keeps them pending for the calling thread, and threads
// started after it inherit that (workers, which should never take one). On
// Windows the system takes a request on a thread of its own, and holding is
// nothing.
#pragma once

namespace zbk::host {

// Installs the handlers, once.
void catch_stop_requests();

// 0, or (on any thread) the number of the request taken (SIGINT, SIGTERM, SIGHUP; on
// Windows SIGINT for Ctrl+C and Ctrl+Break, SIGTERM for closing the console,
// logging off or shutting down).
int stop_requested();

// A request in words: "SIGINT", "SIGTERM" or "SIGHUP" on Linux; "Ctrl+C"
// or "the console closing" on Windows.
const char* stop_request_name(int request);

// Holds requests back on the calling thread, and lets them through again (a
// request held meanwhile is taken then).
void hold_stop_requests();
void release_stop_requests();

// Ends the process for the request taken, as the request itself would have
// (on Linux by the signal with its default action; on Windows with the exit
// status of an interrupted console program, 0xC000013A).
[[noreturn]] void end_for_stop_request(int request);

}  // namespace zbk::host
