/*
 * Makes private directories, replaces files in one step, and reads regular files whole or from
 * their end. The three readers open through OpenRegularFile, and the two that read a whole file
 * share ReadOpenedFile; the caller's string is filled only on success. Writing goes through a
 * temporary file beside the target, with a process-wide hook run between the stages. Failures come
 * back as errno values, and interrupted reads and writes are tried again.
 */
#include "platform/linux/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/common/unique_fd.h"

namespace qm::lnx {
namespace {

// The one hook of the process, built on first use. No lock guards it, so it has to be set while no
// other thread is writing files.
std::function<void(AtomicWriteStage)>& Hook() {
    static std::function<void(AtomicWriteStage)> hook;
    return hook;
}

void RunHook(AtomicWriteStage stage) {
    if (Hook()) {
        Hook()(stage);
    }
}

// write() may take fewer bytes than it was given, so the loop goes on from `done`: if 4 of 10
// bytes were taken, the next call offers the 6 from offset 4. An interrupted call wrote nothing
// and is simply repeated.
int WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

void SetAtomicWriteHookForTests(std::function<void(AtomicWriteStage)> hook) {
    Hook() = std::move(hook);
}

// The path must be absolute. For "/run/a/b" the loop makes "/run" and "/run/a", then the code
// below makes "/run/a/b" itself. A directory that exists already is no error at either step.
int EnsurePrivateDir(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return EINVAL;
    }
    // Parents first (ordinary directories), then the private one itself.
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos;
         pos = path.find('/', pos + 1)) {
        const std::string parent = path.substr(0, pos);
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    // mkdir also reports EEXIST for a file or a link, so the path is opened as a directory without
    // following a final link. Owner and mode are then read and changed through this descriptor,
    // which stays on the same directory even if the name is replaced meanwhile.
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.Valid()) {
        return errno;
    }
    struct stat st {};
    if (::fstat(dir.Get(), &st) != 0) {
        return errno;
    }
    if (st.st_uid != ::geteuid()) {
        return EPERM;
    }
    // The mask takes in the setuid, setgid and sticky bits, so a setgid bit inherited from the
    // parent (02700) also leads to a reset to 0700.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.Get(), 0700) != 0) {
        return errno;
    }
    return 0;
}

int WriteFileAtomically(const std::string& dir, const std::string& name, std::string_view content,
                        mode_t mode) {
    // `name` has to be a single path component, since the temporary name is built from it and both
    // are resolved relative to `dirFd`.
    if (name.empty() || name.find('/') != std::string::npos) {
        return EINVAL;
    }
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.Valid()) {
        return errno;
    }
    // The temporary name is fixed, so one left by a run that died is removed first; otherwise
    // O_EXCL below would fail with EEXIST every time. Two writers of the same name must not run at
    // once, as they would share this file.
    const std::string temp = "." + name + ".tmp";
    ::unlinkat(dirFd.Get(), temp.c_str(), 0);
    UniqueFd file(::openat(dirFd.Get(), temp.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.Valid()) {
        return errno;
    }
    // The umask reduces the mode given to openat (0644 under umask 077 becomes 0600), so the
    // wanted mode is set again here. From here on `rc` keeps the first error and each later step
    // runs only while it is 0.
    int rc = ::fchmod(file.Get(), mode) == 0 ? 0 : errno;
    // Written in two parts so that the hook can stop at a half-written file: 5 bytes go out as 2
    // and then 3.
    const std::size_t half = content.size() / 2;
    if (rc == 0)
        rc = WriteAll(file.Get(), content.data(), half);
    if (rc == 0)
        RunHook(AtomicWriteStage::kPartlyWritten);
    if (rc == 0)
        rc = WriteAll(file.Get(), content.data() + half, content.size() - half);
    // The data must reach the disk before the rename does, or a crash could leave the target name
    // on an incomplete file.
    if (rc == 0 && ::fsync(file.Get()) != 0)
        rc = errno;
    // Release gives up the descriptor before close, so `file` doesn't close the same number a
    // second time.
    if (rc == 0 && ::close(file.Release()) != 0)
        rc = errno;
    if (rc == 0)
        RunHook(AtomicWriteStage::kSynced);
    if (rc == 0 && ::renameat(dirFd.Get(), temp.c_str(), dirFd.Get(), name.c_str()) != 0)
        rc = errno;
    // The target hasn't been touched at this point; only the temporary file has to go.
    if (rc != 0) {
        file.Reset();
        ::unlinkat(dirFd.Get(), temp.c_str(), 0);
        return rc;
    }
    RunHook(AtomicWriteStage::kRenamed);
    // This makes the rename itself durable. An error here is returned although the new content
    // already stands under `name`.
    return ::fsync(dirFd.Get()) == 0 ? 0 : errno;
}

namespace {

// Opens a regular file for reading, through a link only with `followLinks`. O_NONBLOCK: a FIFO
// (or a device) put where a file is expected must not stall us; anything but a regular file is
// refused (EINVAL).
int OpenRegularFile(const std::string& path, UniqueFd* file, struct stat* st,
                    bool followLinks = false) {
    *file = UniqueFd(::open(path.c_str(), O_RDONLY | (followLinks ? 0 : O_NOFOLLOW) | O_NONBLOCK |
                                              O_NOCTTY | O_CLOEXEC));
    if (!file->Valid()) {
        return errno;
    }
    if (::fstat(file->Get(), st) != 0) {
        return errno;
    }
    return S_ISREG(st->st_mode) ? 0 : EINVAL;
}

// The whole of an opened regular file, up to 1 MiB.
int ReadOpenedFile(const UniqueFd& file, std::string* content) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
        // Checked after appending, so exactly 1048576 bytes still pass and one more gives EFBIG.
        if (data.size() > (1u << 20)) {
            return EFBIG;
        }
    }
    *content = std::move(data);
    return 0;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string* content) {
    UniqueFd file;
    struct stat st {};
    if (const int error = OpenRegularFile(path, &file, &st); error != 0) {
        return error;
    }
    return ReadOpenedFile(file, content);
}

int ReadSystemFile(const std::string& path, std::string* content) {
    UniqueFd file;
    struct stat st {};
    if (const int error = OpenRegularFile(path, &file, &st, true); error != 0) {
        return error;
    }
    return ReadOpenedFile(file, content);
}

int ReadFileTail(const std::string& path, std::size_t maxBytes, std::string* content) {
    UniqueFd file;
    struct stat st {};
    if (const int error = OpenRegularFile(path, &file, &st); error != 0) {
        return error;
    }
    // With a size of 10000 and `maxBytes` 4096, reading starts at offset 5904; a file of 100 bytes
    // is read from 0. The size is the one seen at opening, so lines added later are not included.
    const auto size = static_cast<std::size_t>(st.st_size);
    const off_t start = static_cast<off_t>(size > maxBytes ? size - maxBytes : 0);
    std::string data(maxBytes < size ? maxBytes : size, '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(file.Get(), data.data() + got, data.size() - got,
                                  start + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;  // cut short meanwhile
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    *content = std::move(data);
    return 0;
}

}  // namespace qm::lnx
