#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vorlane::testing {

// An archive built by the test: entries in the given order, names stored as
// given (hostile ones included).
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// Name → content of every entry of an archive file.
std::map<std::string, std::string> read_zip(const std::string& path);

}
