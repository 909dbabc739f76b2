#pragma once
// The Tentang entry: the update check and installer download, the banner, the version and the
// information cards, the contact address, the credits and the reset of every setting.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "settings/pages/page.h"

namespace qn::settings {

// The developer's address, used by both contact buttons and shown in the contact card.
std::string_view contact_address();
// "mailto:" with the address and the subject "quartzNook Feedback".
std::string feedback_mail_link();

// The banner's gradient: the top and bottom colours of column i of 0..16, as the mesh draws them.
struct GradientColumn {
  ImU32 top, bottom;
};
GradientColumn banner_gradient_column(int i);

// True when the copy feedback ("Tersalin ✓") shows: fewer than 2 whole seconds since the copy, or
// a clock that reads earlier than it.
bool copied_recently(const std::optional<Instant>& copied_at, Instant now);

void draw_about_page(PageContext& page);
// An information sign.
void draw_about_icon(ImDrawList* dl, ImVec2 centre);

}  // namespace qn::settings
