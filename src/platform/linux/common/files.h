// Files and directories that only root may read: the run directory, the state directory
// and the files in them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace qm::lnx {

// Creates `path` (and missing parents, 0755) as a directory of mode 0700 owned by us, or
// checks an existing one: it must be a real directory (not a link) owned by our effective
// uid; its mode is set to 0700. Returns 0 or an errno value.
int EnsurePrivateDir(const std::string& path);

// Replaces `dir`/`name` atomically: a temporary file in the same directory is written with
// `mode`, flushed to disk, renamed over the target, and the directory is flushed, so after a
// crash at any point the file holds either its old or its new content. Returns 0 or errno.
int WriteFileAtomically(const std::string& dir, const std::string& name, std::string_view content,
                        mode_t mode);

// Reads a whole regular file (not following a final symbolic link) of at most 1 MiB. The open
// never blocks (O_NONBLOCK): a FIFO or another special file is refused with EINVAL. Returns 0
// or errno.
int ReadWholeFile(const std::string& path, std::string* content);

// Reads a whole regular file of the system's own (the regulatory database, say) as
// ReadWholeFile does, but through symbolic links: distributions install such files as links
// (update-alternatives). What the links end at must still be a regular file.
int ReadSystemFile(const std::string& path, std::string* content);

// Reads the last `maxBytes` of a regular file (all of a shorter one) as ReadWholeFile opens
// it: a log that grew large still gives its latest lines. Returns 0 or errno.
int ReadFileTail(const std::string& path, std::size_t maxBytes, std::string* content);

// The stages of WriteFileAtomically, for crash tests: the hook runs at each stage.
enum class AtomicWriteStage { kPartlyWritten, kSynced, kRenamed };
void SetAtomicWriteHookForTests(std::function<void(AtomicWriteStage)> hook);

}  // namespace qm::lnx
