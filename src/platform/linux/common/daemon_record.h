// Daemons of ours recorded in pid files, so that a later run can find and end what a run
// that died left behind, without ever signalling a process that is not ours.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "util/hresult.h"

namespace qm::lnx {

// Writes `pid` into `path` (mode 0600, atomically). Returns 0 or errno.
int WritePidFile(const std::string& path, pid_t pid);

// The process recorded in `pidFile`, if it is still alive and is ours: its executable's base
// name is `programName` and one of its arguments contains `marker` (a path in our run
// directory). Returns 0 when there is none.
pid_t FindRecordedDaemon(const std::string& pidFile, const std::string& programName,
                         const std::string& marker);

// Ends the recorded daemon (SIGTERM, then SIGKILL after `grace`) and removes the pid file.
// Returns true when a live daemon was ended.
bool EndRecordedDaemon(const std::string& pidFile, const std::string& programName,
                       const std::string& marker,
                       std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

// errno values as HRESULTs: EPERM/EACCES are access denied, ENOENT/ENODEV not found, others
// their Win32 neighbours or E_FAIL.
HRESULT HResultFromErrno(int error);

}  // namespace qm::lnx
