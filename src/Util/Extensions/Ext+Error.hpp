#pragma once

#include "Util/Extensions/ErrorBridging.hpp"

namespace vx {

// Whether two errors of one type name the same failure: equal domains, then equal codes.
template <ErrorType E>
bool sameDomainAndCode(const E& lhs, const E& rhs) {
    return errorDomain(lhs) == errorDomain(rhs) && errorCode(lhs) == errorCode(rhs);
}

}  // namespace vx
