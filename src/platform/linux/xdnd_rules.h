#pragma once
// The parts of XDND that need no X server: the text/uri-list a drop carries (both ways) and the
// drag source's answer to what the user does while dragging.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::platform {

// text/uri-list: one URI a line (CR LF between them; a bare LF is taken too), "#" lines are
// comments, blank lines nothing. A file URI of this machine ("file:///p", "file://localhost/p",
// "file://<local_host>/p", "file:/p") becomes its path, percent-decoded. Every other entry (another
// scheme or host, a relative or broken path, a NUL) comes back empty, in its place, so the caller
// skips it and keeps the order of the rest.
std::vector<std::optional<std::filesystem::path>> parse_uri_list(std::string_view text, std::string_view local_host);

// "file://" and the absolute path with every byte but the unreserved ones and "/" as "%XX".
std::string file_uri(const std::filesystem::path& absolute);

// What the drag source does at a turn of the drag: Escape cancels; otherwise the left button held
// goes on and a released one drops. No other key or button counts.
enum class DragStep : uint8_t { Continue, Drop, Cancel };
DragStep drag_step(bool escape_pressed, bool left_button_down);

}  // namespace qn::platform
