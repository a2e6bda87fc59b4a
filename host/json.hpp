#pragma once

#include <nlohmann/json.hpp>

namespace vorlane {

// Every record the host sends keeps its members in the order they are built:
// the interface and the files on disk both rely on that order.
using Json = nlohmann::ordered_json;

}
