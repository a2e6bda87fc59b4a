#pragma once

// How a command fails: one French text, returned through std::expected, never
// thrown. `fail` builds the failure; `TRY` is the early return that passes a
// failure on unchanged and otherwise yields the value (a GNU statement
// expression, as g++ and clang both accept).

#include <expected>
#include <string>
#include <utility>

namespace vorlane {

inline std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected(std::move(text));
}

}

#define TRY(...)                                                    \
    ({                                                              \
        auto&& try_result_ = (__VA_ARGS__);                         \
        if (!try_result_) [[unlikely]]                              \
            return std::unexpected(std::move(try_result_).error()); \
        *std::move(try_result_);                                    \
    })
