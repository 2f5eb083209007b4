// The buffer checks for targets that also see the command processor's
// header (its search state and the block helpers share a name).
#include "tests/buffer/invariants.h"
#include "tests/fuzz/harness.h"

namespace quen::fuzz {

std::string violation() { return test::buffer_violation(); }
std::vector<std::string> text() { return test::buffer_text(); }

}  // namespace quen::fuzz
