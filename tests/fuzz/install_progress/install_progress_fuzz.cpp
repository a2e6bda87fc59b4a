// The Serveur local page follows an install through the newest SteamCMD
// progress line of steamcmd-install.log, whatever else SteamCMD printed.

#include "local_server/install_progress.hpp"
#include "text/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane::local_server;
    std::string_view log(reinterpret_cast<const char*>(data), size);
    auto progress = newest_install_progress(log);
    if (!progress)
        return 0;
    if (progress->phase.empty() || !vorlane::text::is_valid_utf8(progress->phase))
        std::abort();
    // The phase sits on one line of the log: it never reaches past a line end.
    if (progress->phase.find_first_of("\r\n") != std::string::npos)
        std::abort();
    return 0;
}
