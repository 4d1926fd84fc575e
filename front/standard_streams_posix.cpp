// A descriptor 0, 1 or 2 that the caller left closed (vantrel 2>&-) would be
// the next one open() returns: the serial port would become standard error,
// and progress text would go into the boot loader. Each closed one gets the
// null device, read-only, so that output meant for it fails as a write to a
// closed stream does: a dump with nowhere to go is still a failed dump.

#include "front/standard_streams.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

void ensure_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        // open() returns the lowest free descriptor: this one, as those below it are open by now.
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF)
            static_cast<void>(open("/dev/null", O_RDONLY));
    }
}
