// A whole solve in one process from the sweep on, for callers that hold
// the system in memory (the library's calls): the sweep, its finish, and
// every column of B solved in place.
#pragma once

#include "householder/residual.h"
#include "householder/system.h"
#include "plan/plan.h"

namespace plan {

enum class outcome { solved, degenerate, stopped };

// The sweep of s (which *s.stop may end before its last column: stopped;
// a stop asked for after the last column changes nothing), its finish
// (finish.h; degenerate where R has an exact zero on its diagonal), and
// every column of B solved (solve_column), X over B.  With `original`, the
// system as the caller holds it, each column's relative residual, the
// worst in p.residual.  Where the plan asked to leave R, A is left as R.
outcome solve(solve_plan& p, const householder::system_storage& s,
              const householder::row_source* original = nullptr);

}  // namespace plan
