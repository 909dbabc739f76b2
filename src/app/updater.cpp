/*
 * Fetches a signed manifest to find a newer release and, on a separate request, downloads,
 * verifies and starts its installer. Both start functions claim the shared state by setting
 * checking under its mutex, then hand a copy of the setup to a new thread, which clears the flag
 * as it publishes its result; so a check and a download on one state never overlap. The check
 * leaves its release in pending, where the download start picks it up. The hash inside the signed
 * manifest ties the downloaded bytes to the signature.
 */
#include "app/updater.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "app/manifest.h"
#include "app/services.h"
#include "app/update_config.h"
#include "base/ascii.h"
#include "base/base64.h"
#include "base/crypto.h"
#include "base/semver.h"
#include "platform/temp_file.h"

namespace qn::app {
namespace {

using namespace std::chrono_literals;

std::string text(std::string_view s) { return std::string(s); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void set_status(UpdateStateCell& cell, std::string status) {
  std::lock_guard lock(cell.mutex);
  cell.state.status = std::move(status);
}

void finish(UpdateStateCell& cell, std::string status) {
  std::lock_guard lock(cell.mutex);
  cell.state.checking = false;
  cell.state.status = std::move(status);
}

// A failure that escapes the steps (out of memory) must still clear the busy flag; nothing leaves the
// thread.
template <typename Body>
void guarded(UpdateStateCell& cell, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    // Any lock the body held was released while the exception unwound, so finish can take the
    // mutex again.
    finish(cell, e.what());
  } catch (...) {
    finish(cell, text(STATUS_SERVER_UNAVAILABLE));
  }
}

// Returns a status text for success and failure alike; download_installer publishes whichever it
// gets.
std::string download(const Release& release, const UpdaterSetup& setup) {
  auto client = setup.make_client(
      {.timeout = 120s, .max_redirects = 0, .allow_plain_http = setup.download_plain_http});
  auto response = client->send({.url = release.download_url});
  if (!response) return text(STATUS_DOWNLOAD_FAILED);
  int status = (*response)->status();
  if (status >= 400) return text(STATUS_DOWNLOAD_FAILED);
  // What is left is below 400 but not a plain 200, such as 204 or an unfollowed 302, and gets a
  // text of its own.
  if (status != 200) return text(STATUS_DOWNLOAD_UNAVAILABLE);

  auto file = platform::TempFile::create(setup.folders->temp(), "quartzNook-", 6, ".exe");
  if (!file) return file.error();
  crypto::Sha256 digest;
  uint64_t total = 0;
  std::vector<char> chunk(DOWNLOAD_CHUNK);
  for (;;) {
    auto n = (*response)->read(chunk);
    if (!n) return n.error().message;
    if (*n == 0) break;
    total += *n;
    // Counts the bytes really received, before they are hashed or written, so the file never grows
    // past the limit. Exactly INSTALLER_LIMIT bytes still pass.
    if (total > INSTALLER_LIMIT) return text(STATUS_TOO_LARGE);
    std::string_view bytes(chunk.data(), *n);
    digest.update(bytes);
    if (auto w = file->write(bytes); !w) return w.error();
    set_status(*setup.state, fmt::format("Mengunduh installer · {} KiB", total / 1024));
  }
  std::string hex = crypto::to_hex(digest.finish());
  // Letter case is ignored because check_for_update accepts upper-case and lower-case digits in
  // the manifest's hash.
  if (!ascii_iequal(hex, release.sha256)) return text(STATUS_VERIFY_FAILED);
  // From here on the file is the verified installer and stays, whatever follows.
  if (auto kept = file->keep(true); !kept) return "failed to persist temporary file: " + kept.error();
  std::vector<std::string> args(std::begin(INSTALLER_ARGS), std::end(INSTALLER_ARGS));
  if (auto started = setup.launcher->start(file->path(), args); !started) return started.error();
  return text(STATUS_INSTALLER_OPENED);
}

}  // namespace

bool start_detached_thread(std::function<void()> body) {
  try {
    // Nobody waits for the thread, so the body must own what it uses. The callers here capture the
    // setup by value, but its folders, launcher and state are pointers whose targets must outlive
    // the thread.
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

UpdaterSetup default_updater_setup(const platform::KnownFolders& folders, platform::Launcher& launcher) {
  UpdaterSetup setup;
  // The overrides are read once, here; a later change of the environment needs a new setup.
  auto update = service_root(Service::Update);
  auto download = service_root(Service::Download);
  setup.update_origin = update.url;
  setup.update_plain_http = update.plain_http;
  setup.download_origin = download.url;
  setup.download_plain_http = download.plain_http;
  setup.public_key = std::string(UPDATE_PUBLIC_KEY);
  setup.make_client = [](const http::ClientOptions& o) { return http::make_curl_client(o); };
  setup.start_thread = start_detached_thread;
  setup.folders = &folders;
  setup.launcher = &launcher;
  return setup;
}

CheckOutcome check_for_update(const UpdaterSetup& setup) {
  // Without both origins this build has no update service: ask nobody.
  if (setup.update_origin.empty() || setup.download_origin.empty()) return text(STATUS_SERVER_UNAVAILABLE);

  auto client =
      setup.make_client({.timeout = 12s, .max_redirects = 5, .allow_plain_http = setup.update_plain_http});
  auto response = client->send({.url = setup.update_origin + "/api/update/latest"});
  if (!response) return text(STATUS_SERVER_UNAVAILABLE);
  int status = (*response)->status();
  // Must come before the test for 400 and above: a 404 means that no release is published, not
  // that the service failed.
  if (status == 404) return NoUpdate{};
  if (status >= 400) return text(STATUS_SERVER_UNAVAILABLE);
  // Only the first MANIFEST_LIMIT bytes are looked at: a longer body fails as a cut JSON text.
  auto body = http::read_body(**response, MANIFEST_LIMIT);
  if (!body) return text(STATUS_SERVER_UNAVAILABLE);

  auto envelope = parse_envelope(body->bytes);
  if (!envelope) return envelope.error();
  auto key = base64_decode(setup.public_key);
  if (!key) return key.error();
  auto payload = base64_decode(envelope->payload);
  if (!payload) return payload.error();
  auto sig = base64_decode(envelope->sig);
  if (!sig) return sig.error();
  // The signature covers the decoded payload bytes, not their base64 text. No field of the release
  // is parsed until it has verified.
  if (!crypto::ed25519_verify(*key, *payload, *sig)) return text(STATUS_BAD_SIGNATURE);

  auto release = parse_release(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  if (!release) return release.error();
  auto version = parse_semver(release->version);
  if (!version) return version.error();
  // The address is rebuilt from the parsed version and must match exactly: for 0.7.0 it ends in
  // "/downloads/quartzNook-Setup-v0.7.0.exe" under the configured origin, so a manifest cannot
  // send the download to another host.
  std::string expected_url =
      setup.download_origin + "/downloads/quartzNook-Setup-v" + version->to_string() + ".exe";
  if (release->download_url != expected_url) return text(STATUS_BAD_MANIFEST);
  // A SHA-256 digest is 32 bytes, hence 64 hex digits.
  if (release->sha256.size() != 64 ||
      !std::all_of(release->sha256.begin(), release->sha256.end(), is_hex_digit)) {
    return text(STATUS_BAD_MANIFEST);
  }
  auto own = parse_semver(setup.own_version);
  if (!own) return own.error();
  // An equal or older version counts as no update, so an old manifest that is still validly signed
  // cannot cause a downgrade.
  if (compare(*version, *own) != std::strong_ordering::greater) return NoUpdate{};
  return *std::move(release);
}

void update_check_thread(const UpdaterSetup& setup) {
  guarded(*setup.state, [&] {
    // Runs before the lock is taken, so readers of the state do not wait for the network. The
    // flag, status and release then change under one lock, and a snapshot never sees them half
    // updated.
    CheckOutcome outcome = check_for_update(setup);
    std::lock_guard lock(setup.state->mutex);
    UpdateState& s = setup.state->state;
    s.checking = false;
    if (auto* error = std::get_if<std::string>(&outcome)) {
      s.status = *error;
    } else if (auto* release = std::get_if<Release>(&outcome)) {
      s.status = fmt::format("Versi {} tersedia.", release->version);
      s.pending = *release;
    } else {
      s.status = text(STATUS_NO_UPDATE);
    }
  });
}

void start_update_check(const UpdaterSetup& setup) {
  {
    std::lock_guard lock(setup.state->mutex);
    if (setup.state->state.checking) return;
    setup.state->state.checking = true;
    // Drops the release of an earlier check, so that nothing can be downloaded after a check that
    // fails.
    setup.state->state.pending.reset();
    setup.state->state.status = text(STATUS_CHECKING);
  }
  // The flag is set before the thread starts, so a second press finds it set; the lock is not held
  // while starting, so a thread may run at once.
  if (!setup.start_thread([setup] { update_check_thread(setup); })) {
    // No thread will run to clear checking, so it is cleared here; otherwise every later check or
    // download would be turned away.
    finish(*setup.state, text(STATUS_CHECK_NOT_STARTED));
  }
}

void download_installer(const Release& release, const UpdaterSetup& setup) {
  // download runs to its end before finish takes the mutex. It has to, since download locks the
  // same non-recursive mutex in set_status.
  guarded(*setup.state, [&] { finish(*setup.state, download(release, setup)); });
}

bool start_installer_download(const UpdaterSetup& setup) {
  Release release;
  {
    std::lock_guard lock(setup.state->mutex);
    // The download leaves pending in place, so a failed one can be started again without a new
    // check.
    if (setup.state->state.checking || !setup.state->state.pending) return false;
    setup.state->state.checking = true;
    release = *setup.state->state.pending;
  }
  if (!setup.start_thread([setup, release] { download_installer(release, setup); })) {
    finish(*setup.state, text(STATUS_DOWNLOAD_NOT_STARTED));
    return false;
  }
  return true;
}

}  // namespace qn::app
