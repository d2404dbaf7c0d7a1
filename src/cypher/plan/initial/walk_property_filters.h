// The property map of a variable-length relationship pattern,
// `-[r:T*1..3 {w: 1}]->`: r is bound to the list of relationships walked,
// and the map holds for each of them. Each entry becomes one filter
//
//   all(_walk_rel_ IN r WHERE _walk_rel_.w = 1)
//
// so a walk is kept exactly when every relationship on it has the value (a
// walk of no relationship always is). A property test on the list itself
// would fail, a list having no properties.
#pragma once

#include <optional>
#include <string>

#include "cypher/parser/ast_pattern.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// The name each relationship of the walk has inside the filters.
inline constexpr std::string_view kWalkRelVariable = "_walk_rel_";

InitialPlanPtr walk_property_filters(InitialPlanPtr plan, const std::string& rel_var,
                                     const std::optional<PropertyMap>& map);

}  // namespace dadavid::cypher
