#pragma once
// What the receiver puts on the shelf: a text message (clipboard, a "Teks_….txt" file, an item and
// the popup notice) and a finished upload session (one item per file and the notice). The files are
// written and read, and the clipboard set, before the shelf is locked; the items of one batch then
// appear together.
#include <filesystem>
#include <string_view>

#include "base/clock.h"
#include "base/shared.h"
#include "shelf/receiver.h"
#include "shelf/shelf_state.h"

namespace qn::shelf {

// Received text files up to this size get their content as the item's text.
inline constexpr uint64_t MAX_TEXT_PREVIEW = 65'536;

struct ReceivedItemsEnv {
  const Clock& clock;
  const SetClipboardText& set_clipboard_text;
  Shared<ShelfState>& state;
};

void store_text_message(const ReceivedItemsEnv& env, std::string_view sender, const std::filesystem::path& receive_dir,
                        std::string_view text);

// `session` has left `sessions` and every file of it is done.
void add_completed_files(const ReceivedItemsEnv& env, const UploadSession& session);

}  // namespace qn::shelf
