// The name filter every save honours; an empty filter passes every name.
#pragma once

#include <string_view>

namespace velmora {

// With no dot after the filter's first character, the filter (without '*')
// must occur in the lower-cased name. Otherwise the filter and the name are
// split at their first dot and each filter part must occur in the matching
// name part (a name without a dot offers the whole name to both). The filter
// itself is not lower-cased.
bool MatchNameFilter(std::string_view name, std::string_view filter);

}  // namespace velmora
