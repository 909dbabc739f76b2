/*
 * Asks the user for a folder by running a desktop dialog as a child process and reading the path
 * it prints through a pipe. find_folder_picker settles which program is run and which argument
 * style goes with it; pick_folder then builds the arguments, spawns the child, drains the pipe,
 * waits for the exit status and passes the text to read_answer. A cancelled dialog, a failed spawn
 * and an unusable answer all come back as nothing, so a caller cannot tell them apart.
 */
#include "platform/linux/folder_picker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.h"
#include "platform/linux/launcher.h"

namespace qn::platform {

LinuxFolderPicker::LinuxFolderPicker(std::filesystem::path program, FolderDialog kind)
    : program_(std::move(program)), kind_(kind) {}

std::vector<std::string> LinuxFolderPicker::dialog_args(FolderDialog kind, std::string_view title) {
  switch (kind) {
    case FolderDialog::Zenity:
      return {"--file-selection", "--directory", "--title=" + std::string(title)};
    case FolderDialog::KDialog:
      return {"--title", std::string(title), "--getexistingdirectory"};
  }
  return {};
}

std::optional<std::string> LinuxFolderPicker::read_answer(std::string_view printed) {
  // A folder name may itself end in a line end, so just one goes: "/a\n\n" gives "/a\n".
  if (printed.ends_with('\n')) printed.remove_suffix(1);
  if (!is_valid_utf8(printed)) return std::nullopt;
  return std::string(printed);
}

std::optional<std::string> LinuxFolderPicker::pick_folder(std::string_view title) {
  int fds[2];
  // Close-on-exec keeps both ends out of other children; a stray copy of the write end would hold
  // off the end of file that the read loop waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const std::vector<std::string> args = dialog_args(kind_, title);
  auto pid = LinuxLauncher::spawn(program_, args, {.quiet = true, .stdout_fd = fds[1]});
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::nullopt;
  }
  // Read to the end even past the limit, so the dialog never blocks on a full pipe.
  std::string printed;
  // A flag rather than an early return, so that the child is still waited for below.
  bool too_long = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Exactly 65536 bytes still pass: 61440 + 4096 is not over the limit, one more byte is.
    if (printed.size() + static_cast<size_t>(n) > FOLDER_ANSWER_LIMIT) too_long = true;
    if (!too_long) printed.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // Both dialogs exit with 0 only when a folder was chosen.
  if (LinuxLauncher::wait_for_exit(*pid) != 0 || too_long) return std::nullopt;
  return read_answer(printed);
}

std::unique_ptr<FolderPicker> find_folder_picker(const EnvLookup& env) {
  if (auto zenity = find_program("zenity", env)) {
    return std::make_unique<LinuxFolderPicker>(*zenity, FolderDialog::Zenity);
  }
  if (auto kdialog = find_program("kdialog", env)) {
    return std::make_unique<LinuxFolderPicker>(*kdialog, FolderDialog::KDialog);
  }
  return nullptr;
}

std::unique_ptr<FolderPicker> make_folder_picker() { return find_folder_picker(process_environment()); }

}  // namespace qn::platform
