#pragma once

#include <map>
#include <string>

#include "FuzzTarget.hpp"

namespace vx::fuzz {

// Every harness compiled into this program, by name: the name of its folder under fuzz/corpus.
std::map<std::string, Body>& targets();

}  // namespace vx::fuzz
