// Started by the huge-pages test: restarts itself as the application does,
// then prints what the restarted process sees.
#include "utilities/LargeAllocationPages.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::printf("start %d\n", int(getpid()));
    std::fflush(stdout);
    feln::restartWithHugePagesForLargeAllocations(argv);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("tunables=%s\n", tunables ? tunables : "<unset>");
    for (int i = 1; i < argc; ++i)
        std::printf("arg=%s\n", argv[i]);
    return 0;
}
