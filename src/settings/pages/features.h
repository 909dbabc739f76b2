#pragma once
// The Fitur entry: the grid of feature tiles with their status lines, and the sub-pages a tile
// opens. Choosing a tile takes effect after the whole grid is drawn, so the sub-page shows from the
// next frame on.
#include <string>

#include "settings/pages/page.h"

namespace qn::settings {

// The four status lines of the grid's tiles, from the working copy.
struct FeatureStatus {
  std::string notch_content;
  std::string popups;
  std::string prayer;
  std::string lyrics;
};
FeatureStatus feature_status(const app::AppConfig& config);

// The header of a sub-page (the grid's own for Grid).
PageHeaderText feature_page_header(FeaturePage page);

void draw_features_page(PageContext& page);
// Four small squares.
void draw_features_icon(ImDrawList* dl, ImVec2 centre);

}  // namespace qn::settings
