/*
 * Plays a clipboard manager on its own X connection: the constructor takes CLIPBOARD_MANAGER and
 * starts run(), which answers selection requests until the destructor wakes it through a pipe. A
 * save passes through several events: the request is parked in `saving`, TARGETS is fetched from
 * the clipboard's holder, then the text, and then the parked request is answered. After the
 * constructor has started the thread, the X connection belongs to run() until the join. The test's
 * thread sees results through the atomic counter and the two strings guarded by `mutex_`.
 */
#include "support/clipboard_manager.h"

#include <poll.h>
#include <unistd.h>

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qn::test {

struct ClipboardManagerStandIn::Impl {
  Display* dpy = nullptr;
  Window win = None;
  Atom clipboard = None, manager = None, save_targets = None, targets = None, utf8 = None, incoming = None;
  Atom multiple = None, atom_pair = None, pairs = None;
  // The save request being served: the holder is read first, then answered.
  std::optional<XSelectionRequestEvent> saving;
};

ClipboardManagerStandIn::ClipboardManagerStandIn(const std::string& display, Mode mode) : mode_(mode) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return;
  impl_ = new Impl;
  Impl& m = *impl_;
  m.dpy = dpy;
  m.win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  m.clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  m.manager = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
  m.save_targets = XInternAtom(dpy, "SAVE_TARGETS", False);
  m.targets = XInternAtom(dpy, "TARGETS", False);
  m.utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  m.incoming = XInternAtom(dpy, "STAND_IN_INCOMING", False);
  m.multiple = XInternAtom(dpy, "MULTIPLE", False);
  m.atom_pair = XInternAtom(dpy, "ATOM_PAIR", False);
  m.pairs = XInternAtom(dpy, "STAND_IN_PAIRS", False);
  // Another client may hold the selection or take it, so ownership is read back before the thread
  // starts. On failure no thread exists, which is what ok() reports.
  XSetSelectionOwner(dpy, m.manager, m.win, CurrentTime);
  XSync(dpy, False);
  if (XGetSelectionOwner(dpy, m.manager) != m.win || pipe(stop_) != 0) return;
  thread_ = std::thread([this] { run(); });
}

ClipboardManagerStandIn::~ClipboardManagerStandIn() {
  if (thread_.joinable()) {
    // One byte makes the pipe readable and ends the endless poll in run(). The join has to come
    // before the descriptors and the display are closed, because the thread uses both.
    [[maybe_unused]] auto w = write(stop_[1], "x", 1);
    thread_.join();
  }
  // The entries are still -1 when the constructor returned before making the pipe.
  for (int fd : stop_) {
    if (fd >= 0) close(fd);
  }
  if (impl_ != nullptr) {
    XCloseDisplay(impl_->dpy);
    delete impl_;
  }
}

std::optional<std::string> ClipboardManagerStandIn::saved() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

std::string ClipboardManagerStandIn::targets_read() const {
  std::lock_guard lock(mutex_);
  return targets_read_;
}

namespace {

// Answers a selection request with a SelectionNotify that echoes its fields. `property` names
// where the data was put; None tells the requestor that the conversion failed.
void reply(Display* dpy, const XSelectionRequestEvent& req, Atom property) {
  XSelectionEvent ev{};
  ev.type = SelectionNotify;
  ev.requestor = req.requestor;
  ev.selection = req.selection;
  ev.target = req.target;
  ev.time = req.time;
  ev.property = property;
  XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
}

// The property the holder left on our window, deleted; nullopt when there is none.
std::optional<std::vector<unsigned char>> take_property(Display* dpy, Window win, Atom property, Atom& type,
                                                        int& format) {
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so up to 4 MiB is read at once. Passing True deletes the
  // property once it has been read to its end, so the next conversion into the same property
  // starts clean.
  const int status =
      XGetWindowProperty(dpy, win, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
  if (status != Success || type == None) return std::nullopt;
  // Xlib returns format 32 items as C longs, whatever the size of a long. Where it is 8 bytes, two
  // atoms give count 2 and 16 bytes here, not 8.
  const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  std::vector<unsigned char> bytes(data, data + count * unit);
  XFree(data);
  return bytes;
}

}  // namespace

// Serves one save at a time as a small state machine driven by X events. `saving` is set from an
// accepted SAVE_TARGETS until success or fail_save(), and the target of each SelectionNotify tells
// which step has finished.
void ClipboardManagerStandIn::run() {
  Impl& m = *impl_;
  pollfd fds[2] = {{ConnectionNumber(m.dpy), POLLIN, 0}, {stop_[0], POLLIN, 0}};
  auto fail_save = [&] {
    reply(m.dpy, *m.saving, None);
    m.saving.reset();
  };
  for (;;) {
    // Drains the events Xlib has already queued before polling: these no longer make the socket
    // readable, so poll could sleep while they wait.
    while (XPending(m.dpy) > 0) {
      XEvent ev;
      XNextEvent(m.dpy, &ev);
      if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& req = ev.xselectionrequest;
        if (req.selection == m.manager && req.target == m.save_targets) {
          ++save_requests_;
          // The request is counted but gets no answer, so the requestor has to run into its own
          // timeout.
          if (mode_ == Mode::Silent) continue;
          // A second save during a running one is refused, since `saving` and the
          // STAND_IN_INCOMING property hold a single transfer.
          if (mode_ == Mode::Refuses || m.saving) {
            reply(m.dpy, req, None);
            continue;
          }
          m.saving = req;
          // This only asks; the holder's answer arrives later as a SelectionNotify, so the loop
          // stays free to serve other events meanwhile.
          XConvertSelection(m.dpy, m.clipboard, m.targets, m.incoming, m.win, CurrentTime);
        } else if (req.selection == m.clipboard && saved()) {
          const std::string text = *saved();
          // Old clients may send None as the property; by X convention the target's atom then
          // serves as the property name.
          const Atom property = req.property != None ? req.property : req.target;
          if (req.target == m.targets) {
            const Atom list[] = {m.targets, m.utf8};
            XChangeProperty(m.dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
            reply(m.dpy, req, property);
          } else if (req.target == m.utf8) {
            XChangeProperty(m.dpy, req.requestor, property, m.utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
            reply(m.dpy, req, property);
          } else {
            reply(m.dpy, req, None);
          }
        } else {
          reply(m.dpy, req, None);
        }
      } else if (ev.type == SelectionNotify && m.saving && ev.xselection.requestor == m.win &&
                 ev.xselection.selection == m.clipboard) {
        // Still TARGETS in the first answer, then UTF8_STRING or MULTIPLE in the second; the
        // branches below choose the next step by it.
        const Atom target = ev.xselection.target;
        {
          std::lock_guard lock(mutex_);
          char* name = XGetAtomName(m.dpy, target);
          targets_read_ += std::string(targets_read_.empty() ? "" : " ") + (name != nullptr ? name : "?");
          if (name != nullptr) XFree(name);
        }
        Atom type = None;
        int format = 0;
        std::optional<std::vector<unsigned char>> bytes;
        if (ev.xselection.property != None && target == m.multiple) {
          // The pair list came back; the text is in its property unless the holder put None there.
          auto pairs = take_property(m.dpy, m.win, m.pairs, type, format);
          // Exactly one pair is expected, two longs: the target first, its property second. A
          // holder that could not convert the text sets the second to None, so the overall
          // MULTIPLE answer alone does not prove success.
          const bool served = pairs && format == 32 && pairs->size() == 2 * sizeof(long) &&
                              *reinterpret_cast<const long*>(pairs->data() + sizeof(long)) != None;
          if (served) bytes = take_property(m.dpy, m.win, m.incoming, type, format);
        } else if (ev.xselection.property != None) {
          bytes = take_property(m.dpy, m.win, m.incoming, type, format);
        }
        // Reached when the holder refused the conversion or left no property; the parked request
        // is then answered with None.
        if (!bytes) {
          fail_save();
        } else if (target == m.targets) {
          // Texts only: UTF8_STRING when the holder offers it.
          bool offered = false;
          for (size_t i = 0; format == 32 && i + sizeof(long) <= bytes->size(); i += sizeof(long)) {
            offered = offered || static_cast<Atom>(*reinterpret_cast<const long*>(bytes->data() + i)) == m.utf8;
          }
          if (offered && mode_ == Mode::SavesThroughMultiple) {
            // Asks for UTF8_STRING to be put into STAND_IN_INCOMING. The pair has to be on the
            // window before the conversion is requested, because the holder reads it from there.
            const long pair[] = {static_cast<long>(m.utf8), static_cast<long>(m.incoming)};
            XChangeProperty(m.dpy, m.win, m.pairs, m.atom_pair, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(pair), 2);
            XConvertSelection(m.dpy, m.clipboard, m.multiple, m.pairs, m.win, CurrentTime);
          } else if (offered) {
            XConvertSelection(m.dpy, m.clipboard, m.utf8, m.incoming, m.win, CurrentTime);
          } else {
            fail_save();
          }
        } else if (type == m.utf8 && format == 8) {
          {
            std::lock_guard lock(mutex_);
            saved_ = std::string(bytes->begin(), bytes->end());
          }
          // The clipboard is taken before the request is answered: the requestor may exit on the
          // answer, and the text must already have an owner by then.
          XSetSelectionOwner(m.dpy, m.clipboard, m.win, CurrentTime);
          reply(m.dpy, *m.saving, m.saving->property != None ? m.saving->property : m.saving->target);
          m.saving.reset();
        } else {
          fail_save();
        }
      }
    }
    // Sends buffered requests before sleeping; otherwise the other side might never see them and
    // both would wait.
    XFlush(m.dpy);
    poll(fds, 2, -1);
    if (fds[1].revents != 0) return;
  }
}

}  // namespace qn::test
