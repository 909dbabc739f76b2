#pragma once
// The overlay's page table: one entry per page kind.
#include "notch/page.h"

namespace qn::notch {

// The program's pages, new objects each time: every NotchState holds its own.
PageTable make_page_table();

}  // namespace qn::notch
