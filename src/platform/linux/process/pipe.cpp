/*
 * pipe2 sets close-on-exec as it creates the ends, so a program another thread starts meanwhile
 * cannot inherit them.
 */
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/process/pipe.h"

namespace qm::linux_process {

bool MakePipe(Pipe* pipe) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pipe->read.Reset(fds[0]);
    pipe->write.Reset(fds[1]);
    return true;
}

}  // namespace qm::linux_process
