// The name filter every save honours; an empty filter passes every name.
#pragma once

#include <string_view>

namespace velmora {

// Name and filter are compared regardless of ASCII case (other characters as
// they stand). With no dot after the filter's first character, the filter
// must occur somewhere in the name. Otherwise the filter and the name are
// split at their first dot and each filter part must occur in the matching
// name part (a name without a dot offers the whole name to both; an empty
// filter part occurs in everything). In a filter, '*' stands for any run of
// characters, none included, and '?' for exactly one character (one UTF-8 code
// point; a byte that is no part of a valid sequence counts as one), each
// within the part it stands in: the name's base, its extension, or, for a
// filter without a dot, the whole name.
bool MatchNameFilter(std::string_view name, std::string_view filter);

}  // namespace velmora
