#pragma once
// The overlay's page table: one entry per page kind.
#include "notch/page.h"

namespace qn::notch {

// The program's pages.
PageTable make_page_table();

// The table every tick uses unless it is handed another (tests do).
const PageTable& default_page_table();

}  // namespace qn::notch
