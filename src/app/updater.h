#pragma once
// The updater: a check for a newer release (a signed manifest from the update service) and the
// download, verification and start of its installer. Both run on short-lived threads and report only
// through UPDATE_STATE, which the About page reads every frame.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/version.h"
#include "base/http.h"
#include "platform/known_folders.h"
#include "platform/launcher.h"

namespace qn::app {

// The release record inside a manifest.
struct Release {
  std::string version;
  std::string download_url;
  std::string sha256;
  std::string changelog;
  bool operator==(const Release&) const = default;
};

struct UpdateState {
  std::string status;              // the About page's line
  std::optional<Release> pending;  // the newer release the last check found
  bool checking = false;           // a check or a download is running
};

struct UpdateStateCell {
  mutable std::mutex mutex;
  UpdateState state;

  UpdateState snapshot() const {
    std::lock_guard lock(mutex);
    return state;
  }
};

// One per process.
inline UpdateStateCell UPDATE_STATE;

// Status texts.
inline constexpr std::string_view STATUS_CHECKING = "Memeriksa versi…";
inline constexpr std::string_view STATUS_NO_UPDATE = "Belum ada pembaruan.";
inline constexpr std::string_view STATUS_SERVER_UNAVAILABLE = "Server pembaruan belum tersedia.";
inline constexpr std::string_view STATUS_BAD_SIGNATURE = "Tanda tangan tidak valid.";
inline constexpr std::string_view STATUS_BAD_MANIFEST = "Manifest rilis tidak valid.";
inline constexpr std::string_view STATUS_CHECK_NOT_STARTED = "Pemeriksaan pembaruan tidak dapat dimulai.";
inline constexpr std::string_view STATUS_DOWNLOAD_FAILED = "Unduhan installer gagal.";
inline constexpr std::string_view STATUS_DOWNLOAD_UNAVAILABLE = "Unduhan tidak tersedia.";
inline constexpr std::string_view STATUS_TOO_LARGE = "Installer melebihi batas ukuran.";
inline constexpr std::string_view STATUS_VERIFY_FAILED = "Verifikasi installer gagal.";
inline constexpr std::string_view STATUS_INSTALLER_OPENED = "Installer telah dibuka.";
inline constexpr std::string_view STATUS_DOWNLOAD_NOT_STARTED = "Unduhan installer tidak dapat dimulai.";

inline constexpr size_t MANIFEST_LIMIT = 32'768;
inline constexpr uint64_t INSTALLER_LIMIT = 26'214'400;
inline constexpr size_t DOWNLOAD_CHUNK = 65'536;

// Starts `body` on a new thread that nobody joins; false when no thread could be started.
using ThreadStarter = std::function<bool(std::function<void()> body)>;
using ClientFactory = std::function<std::unique_ptr<http::HttpClient>(const http::ClientOptions&)>;

// Everything the updater depends on, so that tests can stand in their own service, key, threads,
// folders and launcher. default_updater_setup(folders, launcher) is the program's own.
struct UpdaterSetup {
  std::string update_origin;    // empty: no check is made
  std::string download_origin;  // empty: no release can be accepted
  bool update_plain_http = false;
  bool download_plain_http = false;
  std::string public_key;  // base64 of the 32-byte Ed25519 key; empty: nothing verifies
  std::string own_version = std::string(APP_VERSION);
  ClientFactory make_client;
  ThreadStarter start_thread;
  const platform::KnownFolders* folders = nullptr;
  platform::Launcher* launcher = nullptr;
  UpdateStateCell* state = &UPDATE_STATE;
};

// The build settings (with the QUARTZNOOK_UPDATE_URL and QUARTZNOOK_DOWNLOAD_URL overrides), libcurl,
// detached threads, the temporary folder of `folders` and `launcher` (both must outlive the setup).
UpdaterSetup default_updater_setup(const platform::KnownFolders& folders, platform::Launcher& launcher);
bool start_detached_thread(std::function<void()> body);

struct NoUpdate {
  bool operator==(const NoUpdate&) const = default;
};
// No update, a newer release, or the status text of the failure.
using CheckOutcome = std::variant<NoUpdate, Release, std::string>;

// The request and every check; touches no shared state.
CheckOutcome check_for_update(const UpdaterSetup& setup);
// The check thread's body: runs the check and publishes its outcome.
void update_check_thread(const UpdaterSetup& setup);
// Marks the state busy and starts the check thread; does nothing while a check or download runs.
void start_update_check(const UpdaterSetup& setup);

// The download thread's body: download, verify, keep and start the installer; publishes one result text
// and clears `checking`.
void download_installer(const Release& release, const UpdaterSetup& setup);
// The About page's "Unduh dan pasang": when a release is pending and nothing runs, marks the state busy
// and starts the download thread with a copy of the release. False when nothing was started.
bool start_installer_download(const UpdaterSetup& setup);

// The installer's arguments, in this order.
inline constexpr std::string_view INSTALLER_ARGS[] = {"/SILENT", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"};

}  // namespace qn::app
