// The two rule levels: the current one (IDA 7 interface level) and the legacy
// one (IDA 6 interface level), which has a stricter line layout and no gap
// tokens.
#pragma once

namespace glimra {

enum class RuleLevel { Current, Legacy };

}  // namespace glimra
