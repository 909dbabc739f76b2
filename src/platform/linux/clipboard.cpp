#include "platform/linux/clipboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "base/utf.h"
#include "platform/linux/x11_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qn::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A piecewise transfer whose requestor stops taking pieces is dropped after this long.
constexpr std::chrono::seconds INCR_IDLE_LIMIT{5};
// The largest piece of text put into one property; longer texts go out in pieces of this size.
constexpr size_t MAX_PIECE = 256 * 1024;
// A MULTIPLE request converts at most this many targets (we offer four).
constexpr long MAX_MULTIPLE_PAIRS = 64;

struct Atoms {
  Atom clipboard = None, targets = None, utf8 = None, text = None, incr = None, property = None;
  Atom manager = None, save_targets = None, save_property = None, multiple = None;
};

// Our text going out to one requestor in pieces.
struct PieceSend {
  Window requestor = None;
  Atom property = None;
  Atom type = None;
  std::shared_ptr<const std::string> data;
  size_t offset = 0;
  bool done = false;  // the last, empty piece has been put
  SteadyClock::time_point last{};
};

// Another holder's text coming in, for the reads waiting on it.
struct Reading {
  SteadyClock::time_point deadline{};  // for the holder's next answer
  Atom target = None;  // UTF8_STRING first, STRING for a holder that knows no better
  bool pieces = false;  // the holder sends it piecewise
  bool latin1 = false;
  bool answered = false;  // the read limit was reached: the rest is only taken off the holder's hands
  std::string text;
};

// The text of a read as the callers get it: UTF-8, repaired, at most the read limit.
std::string answer_text(std::string_view bytes, bool latin1) {
  std::string text = latin1 ? linux_impl::latin1_to_utf8(bytes) : repair_utf8(bytes);
  text.resize(utf8_prefix_length(text, CLIPBOARD_READ_LIMIT));
  return text;
}

class X11Clipboard final : public Clipboard {
 public:
  explicit X11Clipboard(X11ClipboardOptions options) : options_(std::move(options)) {}

  ~X11Clipboard() override {
    if (thread_.joinable()) {
      stop_.store(true);
      wake();
      thread_.join();
    }
    if (dpy_ != nullptr) {
      XDestroyWindow(dpy_, win_);
      linux_impl::forget_x11_errors(dpy_);
      XCloseDisplay(dpy_);
    }
    if (wake_fd_ >= 0) close(wake_fd_);
  }

  bool set_text(std::string_view utf8) override {
    if (!started()) return false;
    auto data = std::make_shared<const std::string>(repair_utf8(utf8));
    {
      std::lock_guard lock(mutex_);
      owned_ = data;
    }
    XSetSelectionOwner(dpy_, atoms_.clipboard, win_, CurrentTime);
    const bool ours = XGetSelectionOwner(dpy_, atoms_.clipboard) == win_;
    if (!ours) {
      std::lock_guard lock(mutex_);
      if (owned_ == data) owned_.reset();
    }
    // Events this round trip may have read off the connection wait in Xlib's queue now.
    wake();
    return ours;
  }

  ClipboardRead request_text() override {
    const bool up = started();
    ClipboardRead id = 0;
    {
      std::lock_guard lock(mutex_);
      id = ++last_read_;
      if (up) {
        waiting_.push_back(id);
      } else {
        answers_.emplace_back(id, std::unexpected(ClipboardFailure::Unavailable));
      }
    }
    if (up) wake();
    return id;
  }

  std::optional<ClipboardAnswer> take_answer(ClipboardRead id) override {
    std::lock_guard lock(mutex_);
    return take_read_answer(answers_, id);
  }

  ClipboardHandOver keep_after_exit() override {
    {
      std::lock_guard lock(start_mutex_);
      if (!thread_.joinable()) return ClipboardHandOver::NothingHeld;  // never used, or no display
    }
    {
      std::lock_guard lock(mutex_);
      if (!owned_) return ClipboardHandOver::NothingHeld;
    }
    if (XGetSelectionOwner(dpy_, atoms_.clipboard) != win_) return ClipboardHandOver::NothingHeld;
    // No manager: nobody to wait for.
    if (XGetSelectionOwner(dpy_, atoms_.manager) == None) return ClipboardHandOver::NoManager;
    std::unique_lock lock(mutex_);
    hand_over_wanted_ = true;
    wake();
    if (!hand_over_done_.wait_for(lock, CLIPBOARD_MANAGER_WAIT, [&] { return hand_over_.has_value(); })) {
      return ClipboardHandOver::TimedOut;
    }
    return *hand_over_;
  }

 private:
  // Opens the connection, the window and the thread on first use; false when that failed.
  bool started() {
    std::lock_guard lock(start_mutex_);
    if (tried_) return thread_.joinable();
    tried_ = true;
    dpy_ = XOpenDisplay(options_.display_name ? options_.display_name->c_str() : nullptr);
    if (dpy_ == nullptr) return false;
    linux_impl::watch_x11_errors(dpy_);
    const char* names[] = {"CLIPBOARD",        "TARGETS",      "UTF8_STRING",          "TEXT", "INCR",
                           "QUARTZNOOK_CLIPBOARD", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "QUARTZNOOK_SAVE", "MULTIPLE"};
    Atom atoms[10] = {};
    XInternAtoms(dpy_, const_cast<char**>(names), 10, False, atoms);
    atoms_ = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6], atoms[7], atoms[8], atoms[9]};
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = PropertyChangeMask;
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                         CWOverrideRedirect | CWEventMask, &attrs);
    XStoreName(dpy_, win_, "quartzNook clipboard");
    long max_request = XExtendedMaxRequestSize(dpy_);
    if (max_request == 0) max_request = XMaxRequestSize(dpy_);
    // Room for the request's own fields besides the text.
    max_piece_ = std::clamp<size_t>(static_cast<size_t>(max_request) * 4, 1024, MAX_PIECE + 1024) - 1024;
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    XSync(dpy_, False);
    if (wake_fd_ >= 0) {
      if (auto t = spawn_named("quartzNook clipboard", [this] { run(); })) thread_ = std::move(*t);
    }
    return thread_.joinable();
  }

  void wake() {
    if (wake_fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    while (!stop_.load()) {
      uint64_t woken = 0;
      [[maybe_unused]] const auto got = read(wake_fd_, &woken, sizeof woken);
      if (auto ids = take_read_request()) begin_read(std::move(*ids));
      if (take_hand_over_request()) ask_manager();
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        handle(ev);
      }
      const auto now = SteadyClock::now();
      if (reading_ && now >= reading_->deadline) {
        XDeleteProperty(dpy_, win_, atoms_.property);
        finish_read(std::unexpected(ClipboardFailure::TimedOut));
      }
      std::erase_if(sends_, [&](const PieceSend& s) { return s.done || now - s.last >= INCR_IDLE_LIMIT; });
      XFlush(dpy_);
      if (XEventsQueued(dpy_, QueuedAlready) > 0 || read_waiting()) continue;

      std::optional<SteadyClock::time_point> next;
      if (reading_) next = reading_->deadline;
      for (const auto& s : sends_) next = std::min(next.value_or(s.last + INCR_IDLE_LIMIT), s.last + INCR_IDLE_LIMIT);
      int timeout = -1;
      if (next) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyClock::now()).count();
        timeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
      }
      poll(fds, 2, timeout);
    }
  }

  // Reads asked for and not begun: a new read waits until the holder of the last one has finished
  // its transfer. Those that waited together are one read: they would all read the same text.
  bool read_waiting() {
    std::lock_guard lock(mutex_);
    return !waiting_.empty() && !reading_;
  }
  std::optional<std::vector<ClipboardRead>> take_read_request() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty() || reading_) return std::nullopt;
    return std::exchange(waiting_, {});
  }
  bool take_hand_over_request() {
    std::lock_guard lock(mutex_);
    return std::exchange(hand_over_wanted_, false);
  }

  void handle(XEvent& ev) {
    switch (ev.type) {
      case SelectionRequest:
        serve(ev.xselectionrequest);
        break;
      case SelectionClear:
        // A notice may lag behind a later set_text that took the selection back: ask the server.
        if (ev.xselectionclear.selection == atoms_.clipboard && XGetSelectionOwner(dpy_, atoms_.clipboard) != win_) {
          std::lock_guard lock(mutex_);
          owned_.reset();
        }
        break;
      case SelectionNotify:
        if (ev.xselection.selection == atoms_.manager) {
          manager_reply(ev.xselection);
        } else {
          read_reply(ev.xselection);
        }
        break;
      case PropertyNotify: {
        const XPropertyEvent& p = ev.xproperty;
        if (p.window == win_) {
          if (reading_ && reading_->pieces && p.atom == atoms_.property && p.state == PropertyNewValue) read_piece();
        } else if (p.state == PropertyDelete) {
          send_next_piece(p.window, p.atom);
        }
        break;
      }
      default:
        break;
    }
  }

  // --- Our text, to whoever asks.

  void serve(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy_;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    // A requestor of the oldest kind names no property: the target's name serves.
    const Atom property = req.property != None ? req.property : req.target;
    std::shared_ptr<const std::string> text;
    {
      std::lock_guard lock(mutex_);
      text = owned_;
    }
    if (req.selection == atoms_.clipboard && req.owner == win_ && text) {
      if (req.target == atoms_.multiple) {
        if (req.property != None && convert_each(req.requestor, req.property, text)) reply.property = property;
      } else if (convert(req.requestor, req.target, property, text)) {
        reply.property = property;
      }
    }
    // A requestor gone by now makes these fail; the errors are only counted.
    XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  // Our text as `target` into the requestor's property; false for a target we do not offer.
  bool convert(Window requestor, Atom target, Atom property, const std::shared_ptr<const std::string>& text) {
    if (target == atoms_.targets) {
      const Atom list[] = {atoms_.targets, atoms_.utf8, atoms_.text, XA_STRING};
      XChangeProperty(dpy_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list), 4);
    } else if (target == atoms_.utf8 || target == atoms_.text) {
      put_text(requestor, property, atoms_.utf8, text);
    } else if (target == XA_STRING) {
      put_text(requestor, property, XA_STRING, std::make_shared<const std::string>(linux_impl::utf8_to_latin1(*text)));
    } else {
      return false;
    }
    return true;
  }

  // MULTIPLE, as a clipboard manager asks for several targets at once: the requestor's property
  // lists (target, property) pairs; each is converted, and a pair we cannot serve gets None for its
  // property. False when the list cannot be read.
  bool convert_each(Window requestor, Atom list_property, const std::shared_ptr<const std::string>& text) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, requestor, list_property, 0, MAX_MULTIPLE_PAIRS * 2, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
      return false;
    }
    std::vector<Atom> pairs;
    if (data != nullptr) {
      if (format == 32) pairs.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
      XFree(data);
    }
    if (format != 32 || pairs.size() < 2) return false;
    pairs.resize(pairs.size() / 2 * 2);
    for (size_t i = 0; i < pairs.size(); i += 2) {
      if (pairs[i + 1] == None || !convert(requestor, pairs[i], pairs[i + 1], text)) pairs[i + 1] = None;
    }
    XChangeProperty(dpy_, requestor, list_property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    return true;
  }

  void put_text(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> data) {
    if (data->size() <= max_piece_) {
      XChangeProperty(dpy_, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
      return;
    }
    // Too long for one request: announce the size; each time the requestor deletes the property,
    // the next piece goes in, and an empty piece ends it.
    XSelectInput(dpy_, requestor, PropertyChangeMask);
    const long size = static_cast<long>(data->size());
    XChangeProperty(dpy_, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    sends_.push_back({requestor, property, type, std::move(data), 0, false, SteadyClock::now()});
  }

  void send_next_piece(Window requestor, Atom property) {
    auto it = std::find_if(sends_.begin(), sends_.end(), [&](const PieceSend& s) {
      return !s.done && s.requestor == requestor && s.property == property;
    });
    if (it == sends_.end()) return;
    const size_t n = std::min(max_piece_, it->data->size() - it->offset);
    XChangeProperty(dpy_, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset), static_cast<int>(n));
    it->offset += n;
    it->last = SteadyClock::now();
    if (n == 0) {
      it->done = true;
      const bool more = std::any_of(sends_.begin(), sends_.end(),
                                    [&](const PieceSend& s) { return !s.done && s.requestor == requestor; });
      if (!more) XSelectInput(dpy_, requestor, NoEventMask);
    }
  }

  // --- The hand-over to the desktop's clipboard manager, as the program ends.

  // Asks the manager to save our text: it reads the targets named in the property from us (while
  // this thread goes on serving) and answers once it has them.
  void ask_manager() {
    const Atom save[] = {atoms_.utf8, XA_STRING};
    XChangeProperty(dpy_, win_, atoms_.save_property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(save), 2);
    XConvertSelection(dpy_, atoms_.manager, atoms_.save_targets, atoms_.save_property, win_, CurrentTime);
  }

  void manager_reply(const XSelectionEvent& ev) {
    if (ev.requestor != win_ || ev.target != atoms_.save_targets) return;
    XDeleteProperty(dpy_, win_, atoms_.save_property);
    {
      std::lock_guard lock(mutex_);
      hand_over_ = ev.property == None ? ClipboardHandOver::Refused : ClipboardHandOver::Saved;
    }
    hand_over_done_.notify_all();
  }

  // --- Another holder's text, for a read.

  void begin_read(std::vector<ClipboardRead> ids) {
    group_ = std::move(ids);
    const Window owner = XGetSelectionOwner(dpy_, atoms_.clipboard);
    if (owner == None) return finish_read(std::unexpected(ClipboardFailure::NoText));
    if (owner == win_) {
      std::shared_ptr<const std::string> text;
      {
        std::lock_guard lock(mutex_);
        text = owned_;
      }
      if (!text) return finish_read(std::unexpected(ClipboardFailure::NoText));
      return finish_read(answer_text(*text, false));
    }
    XDeleteProperty(dpy_, win_, atoms_.property);
    XConvertSelection(dpy_, atoms_.clipboard, atoms_.utf8, atoms_.property, win_, CurrentTime);
    reading_ = Reading{SteadyClock::now() + options_.answer_timeout, atoms_.utf8};
  }

  void read_reply(const XSelectionEvent& ev) {
    if (!reading_ || reading_->pieces || ev.requestor != win_ || ev.selection != atoms_.clipboard) return;
    if (ev.property == None) {
      if (reading_->target == atoms_.utf8) {
        reading_->target = XA_STRING;
        XConvertSelection(dpy_, atoms_.clipboard, XA_STRING, atoms_.property, win_, CurrentTime);
        return;
      }
      return finish_read(std::unexpected(ClipboardFailure::NoText));
    }
    auto property = take_property();
    if (!property) return finish_read(std::unexpected(ClipboardFailure::NoText));
    if (property->type == atoms_.incr) {
      reading_->pieces = true;
      reading_->latin1 = reading_->target == XA_STRING;
      return;
    }
    if (property->format != 8) return finish_read(std::unexpected(ClipboardFailure::NoText));
    finish_read(answer_text(property->bytes, property->type == XA_STRING));
  }

  void read_piece() {
    auto property = take_property();
    if (!property) return finish_read(std::unexpected(ClipboardFailure::NoText));
    // Each piece is an answer: the holder has the time-out again for the next one.
    reading_->deadline = SteadyClock::now() + options_.answer_timeout;
    // Once the limit is reached the caller gets its text at once; what follows is taken and
    // dropped, so the holder can finish.
    const size_t room = CLIPBOARD_READ_LIMIT - std::min(reading_->text.size(), CLIPBOARD_READ_LIMIT);
    reading_->text.append(property->bytes, 0, std::min(property->bytes.size(), room));
    if (!reading_->answered && (property->last || reading_->text.size() >= CLIPBOARD_READ_LIMIT)) {
      reading_->answered = true;
      publish(answer_text(reading_->text, reading_->latin1));
    }
    if (property->last) reading_.reset();
  }

  struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;  // for format 8, at most the read limit
    bool last = false;  // nothing in it: the end of a piecewise transfer
  };
  // Our window's property as the holder left it, deleted from the window: in a piecewise transfer
  // the deletion is what asks for the next piece. nullopt when it could not be read.
  std::optional<Property> take_property() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(dpy_, win_, atoms_.property, 0, CLIPBOARD_READ_LIMIT / 4, False,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    XDeleteProperty(dpy_, win_, atoms_.property);
    if (status != Success) return std::nullopt;
    Property p{type, format, {}, count == 0 && after == 0};
    if (data != nullptr) {
      if (format == 8) p.bytes.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    return p;
  }

  // The read is over: its answer, unless the caller has had it already.
  void finish_read(ClipboardAnswer answer) {
    const bool answered = reading_ && reading_->answered;
    reading_.reset();
    if (!answered) publish(std::move(answer));
  }

  // The answer of the reads being served, once.
  void publish(ClipboardAnswer answer) {
    std::lock_guard lock(mutex_);
    for (const ClipboardRead id : std::exchange(group_, {})) answers_.emplace_back(id, answer);
  }

  X11ClipboardOptions options_;

  std::mutex start_mutex_;
  bool tried_ = false;
  // Set once by the first use, then only read.
  Display* dpy_ = nullptr;
  Window win_ = None;
  Atoms atoms_;
  size_t max_piece_ = 0;
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;  // what the callers and the thread share
  std::shared_ptr<const std::string> owned_;  // what we hand out while we hold the selection
  ClipboardRead last_read_ = 0;
  std::vector<ClipboardRead> waiting_;  // reads asked for, not begun yet
  ClipboardAnswers answers_;  // in the order asked, until taken
  bool hand_over_wanted_ = false;       // the thread is to ask the manager
  std::optional<ClipboardHandOver> hand_over_;  // the manager's answer
  std::condition_variable hand_over_done_;

  // The thread's own.
  std::vector<ClipboardRead> group_;  // the reads the current one answers
  std::optional<Reading> reading_;
  std::vector<PieceSend> sends_;
};

}  // namespace

std::shared_ptr<Clipboard> make_x11_clipboard(X11ClipboardOptions options) {
  return std::make_shared<X11Clipboard>(std::move(options));
}

std::shared_ptr<Clipboard> make_clipboard() { return make_x11_clipboard(); }

namespace linux_impl {

std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; auto c = decode_utf8(utf8, pos);) out.push_back(*c < 0x100 ? static_cast<char>(*c) : '?');
  return out;
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char b : latin1) append_utf8(out, static_cast<unsigned char>(b));
  return out;
}

}  // namespace linux_impl
}  // namespace qn::platform
