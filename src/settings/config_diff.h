#pragma once
// Field-by-field comparison of two configuration records and the write-back of one frame's
// edits. The settings window edits a copy of the shared record; when it writes back, it puts only
// the fields it changed onto the record as it is now, so a change another thread made meanwhile
// (the tray's 24-hour toggle) is kept.
#include "app/config.h"

namespace qn::settings {

// Whether any field differs. Floats compare by value, except that NaN equals NaN: a NaN that
// nobody touched is no edit, and must not cause a save in every frame.
bool config_differs(const app::AppConfig& a, const app::AppConfig& b);

// Copies onto `target` every field in which `working` differs from `before`; true when any did.
bool apply_changed_fields(const app::AppConfig& before, const app::AppConfig& working,
                          app::AppConfig& target);

}  // namespace qn::settings
