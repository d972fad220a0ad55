#include <windows.h>

#include <signal.h>

#include "host/stop_request.h"

namespace zbk::host {

namespace {

volatile LONG requested = 0;

// Runs on a thread the system starts for the event. The first Ctrl+C or
// Ctrl+Break is taken (TRUE: the process goes on to stop where its output is
// whole); a second one is left to the default handler, which ends the
// process. Closing the console ends the process when the handler returns, so
// the handler waits a little for the command to finish its lines.
BOOL WINAPI on_console_event(DWORD event) {
  int sig = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: sig = SIGINT; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: sig = SIGTERM; break;
    default: return FALSE;
  }
  if (InterlockedCompareExchange(&requested, sig, 0) != 0) return FALSE;
  if (sig == SIGTERM) Sleep(2000);
  return TRUE;
}

}  // namespace

void catch_stop_requests() { (void)SetConsoleCtrlHandler(on_console_event, TRUE); }

int stop_requested() { return static_cast<int>(InterlockedCompareExchange(&requested, 0, 0)); }

const char* stop_request_name(int request) {
  switch (request) {
    case SIGINT: return "Ctrl+C";
    case SIGTERM: return "the console closing";
    default: return "a stop request";
  }
}

void hold_stop_requests() {}

void release_stop_requests() {}

void end_for_stop_request(int) {
  constexpr UINT INTERRUPTED_EXIT = 0xC000013A;  // STATUS_CONTROL_C_EXIT
  ExitProcess(INTERRUPTED_EXIT);
}

}  // namespace zbk::host
