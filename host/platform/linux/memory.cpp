#include "platform/memory.hpp"

#include <string.h>

namespace vorlane::platform {

void wipe_memory(void* data, std::size_t size)
{
    if (data && size > 0)
        ::explicit_bzero(data, size);
}

}
