// The clipboard on an Xvfb of its own: our text read by xclip and xclip's read by us, empty texts,
// characters beyond the Basic Multilingual Plane, texts too long for one request, an old holder
// that only speaks STRING, a holder that never answers, and no display at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/linux/clipboard.h"
#include "platform/linux/x11_threads.h"
#include "support/child_process.h"
#include "support/clipboard_manager.h"
#include "support/desktop.h"
#include "support/temp_dir.h"

// After GoogleTest: Xlib's None and Bool macros break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qn::platform {
namespace {

using namespace std::chrono_literals;

// Xlib's thread support before the first connection of this process, as main does it.
const bool threads_ready = (prepare_x11_for_threads(), true);

// Another program holding the clipboard on a connection of its own: it answers requests for the
// targets `serve` knows (type and bytes) and refuses the others; with `silent` it answers nothing.
class OtherHolder {
 public:
  using Serve = std::function<std::optional<std::pair<Atom, std::string>>(Display*, Atom target)>;
  OtherHolder(const std::string& display, Serve serve, bool silent = false)
      : dpy_(XOpenDisplay(display.c_str())), serve_(std::move(serve)), silent_(silent) {
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
    XSync(dpy_, False);
    if (pipe(stop_) == 0) thread_ = std::thread([this] { run(); });
  }
  ~OtherHolder() {
    if (thread_.joinable()) {
      [[maybe_unused]] auto w = write(stop_[1], "x", 1);
      thread_.join();
    }
    close(stop_[0]);
    close(stop_[1]);
    XCloseDisplay(dpy_);
  }
  int requests() const { return requests_.load(); }

 private:
  void run() {
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
      }
      poll(fds, 2, -1);
      if (fds[1].revents != 0) return;
    }
  }
  void answer(const XSelectionRequestEvent& req) {
    ++requests_;
    if (silent_) return;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    if (auto data = serve_(dpy_, req.target)) {
      XChangeProperty(dpy_, req.requestor, req.property, data->first, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->second.data()), static_cast<int>(data->second.size()));
      reply.property = req.property;
    }
    XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy_);
  }

  Display* dpy_;
  Serve serve_;
  bool silent_;
  Window win_ = 0;
  Atom clipboard_ = 0;
  int stop_[2] = {-1, -1};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// How long the clipboard waits for another client that answers (xclip, a clipboard manager): on
// the deadline scale, so that a busy machine does not make one that answers look silent.
const std::chrono::milliseconds ANSWER_LIMIT = test::scaled(500ms);

class ClipboardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(threads_ready);
    xvfb_ = test::start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb did not start";
    clipboard_ = make_x11_clipboard({xvfb_->display, ANSWER_LIMIT});
  }

  // xclip's view of the clipboard: what it reads for `target`.
  std::string xclip_out(const std::string& target = "UTF8_STRING") {
    return test::output_of("DISPLAY=" + xvfb_->display + " xclip -selection clipboard -o -t " + target +
                           " 2>/dev/null");
  }
  // The window holding the clipboard now, as any program would ask.
  Window holder() {
    Display* dpy = XOpenDisplay(xvfb_->display.c_str());
    if (dpy == nullptr) return 0;
    const Window w = XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False));
    XCloseDisplay(dpy);
    return w;
  }
  // xclip takes the clipboard with the bytes of a file and serves them in the background; returns
  // once it holds the clipboard (its background half takes it after the command has returned).
  void xclip_in(const std::string& bytes) {
    const auto file = dir_.path() / "in.txt";
    std::ofstream(file, std::ios::binary) << bytes;
    const Window before = holder();
    ASSERT_EQ(test::ChildProcess::run({"sh", "-c",
                                       "DISPLAY=" + xvfb_->display + " xclip -selection clipboard -i '" +
                                           file.string() + "' >/dev/null 2>&1"}),
              0);
    ASSERT_TRUE(test::eventually([&] {
      const Window now = holder();
      return now != 0 && now != before;
    }, 10s)) << "xclip did not take the clipboard";
  }
  // Asks for the text and waits for the answer (the holder is another process).
  std::optional<ClipboardAnswer> read() { return answer_to(clipboard_->request_text()); }
  std::optional<ClipboardAnswer> answer_to(ClipboardRead id) {
    std::optional<ClipboardAnswer> answer;
    test::eventually([&] { return (answer = clipboard_->take_answer(id)).has_value(); }, 10s);
    return answer;
  }

  test::TempDir dir_;
  std::optional<test::Xvfb> xvfb_;
  std::shared_ptr<Clipboard> clipboard_;
};

TEST_F(ClipboardX11Test, OurTextReachesAnotherProgramInEveryFormItAsksFor) {
  ASSERT_TRUE(clipboard_->set_text("halo dunia — caf\u00e9 \U0001F600"));
  EXPECT_EQ(xclip_out(), "halo dunia — caf\u00e9 \U0001F600");
  EXPECT_EQ(xclip_out("TEXT"), "halo dunia — caf\u00e9 \U0001F600");
  EXPECT_EQ(xclip_out("STRING"), "halo dunia ? caf\xe9 ?") << "Latin-1, the rest as '?'";
  EXPECT_EQ(xclip_out("TARGETS"), "TARGETS\nUTF8_STRING\nTEXT\nSTRING\n");
}

TEST_F(ClipboardX11Test, AnEmptyTextIsATextToo) {
  ASSERT_TRUE(clipboard_->set_text(""));
  EXPECT_EQ(xclip_out("TARGETS"), "TARGETS\nUTF8_STRING\nTEXT\nSTRING\n");
  EXPECT_EQ(xclip_out(), "");
  EXPECT_EQ(read(), ClipboardAnswer(""));
}

TEST_F(ClipboardX11Test, AnotherProgramsTextIsReadWithoutWaitingForIt) {
  xclip_in("baris satu\nbaris dua \U0001F600");
  const ClipboardRead id = clipboard_->request_text();
  // Nothing has come yet at the moment of asking; the answer arrives on its own.
  std::optional<ClipboardAnswer> answer;
  ASSERT_TRUE(test::eventually([&] { return (answer = clipboard_->take_answer(id)).has_value(); }, 10s));
  EXPECT_EQ(*answer, ClipboardAnswer("baris satu\nbaris dua \U0001F600"));
  EXPECT_FALSE(clipboard_->take_answer(id)) << "one answer per request";
}

TEST_F(ClipboardX11Test, TakingTheClipboardBackFromAnotherProgramAndReadingOurOwn) {
  ASSERT_TRUE(clipboard_->set_text("pertama"));
  xclip_in("dari xclip");
  EXPECT_EQ(read(), ClipboardAnswer("dari xclip"));
  ASSERT_TRUE(clipboard_->set_text("kedua"));
  EXPECT_EQ(read(), ClipboardAnswer("kedua"));
  EXPECT_EQ(xclip_out(), "kedua");
}

TEST_F(ClipboardX11Test, ALongTextGoesOutInPiecesAndComesInCutToTheReadLimit) {
  std::string big;
  for (int i = 0; big.size() < 1'500'000; ++i) big += "baris " + std::to_string(i) + " \u00e9\n";
  ASSERT_TRUE(clipboard_->set_text(big));
  const std::string out = xclip_out();
  EXPECT_EQ(out.size(), big.size());
  EXPECT_TRUE(out == big);

  xclip_in(big);
  auto answer = read();
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_LE((*answer)->size(), CLIPBOARD_READ_LIMIT);
  EXPECT_GT((*answer)->size(), CLIPBOARD_READ_LIMIT - 4);
  EXPECT_EQ(**answer, big.substr(0, (*answer)->size()));
  // The holder finished its transfer: the clipboard answers the next read at once.
  ASSERT_TRUE(clipboard_->set_text("sesudah"));
  EXPECT_EQ(xclip_out(), "sesudah");
}

TEST_F(ClipboardX11Test, AnOldHolderThatOnlySpeaksLatin1IsReadAsSuch) {
  OtherHolder holder(xvfb_->display, [](Display*, Atom target) -> std::optional<std::pair<Atom, std::string>> {
    if (target != XA_STRING) return std::nullopt;
    return std::pair{XA_STRING, std::string("caf\xe9")};
  });
  EXPECT_EQ(read(), ClipboardAnswer("caf\u00e9"));
  EXPECT_EQ(holder.requests(), 2) << "UTF8_STRING refused, then STRING";
}

TEST_F(ClipboardX11Test, MalformedTextFromAnotherProgramIsRepaired) {
  xclip_in("ok \xff\xfe end");
  EXPECT_EQ(read(), ClipboardAnswer("ok \uFFFD\uFFFD end"));
}

TEST_F(ClipboardX11Test, NobodyHoldingItOrAHolderThatNeverAnswersGivesNoText) {
  EXPECT_EQ(read(), ClipboardAnswer(std::unexpected(ClipboardFailure::NoText)));

  clipboard_ = make_x11_clipboard({xvfb_->display, 50ms});
  OtherHolder silent(xvfb_->display, nullptr, true);
  EXPECT_EQ(read(), ClipboardAnswer(std::unexpected(ClipboardFailure::TimedOut)));
  EXPECT_EQ(silent.requests(), 1);
  // A new request after the given-up one is asked anew.
  EXPECT_EQ(read(), ClipboardAnswer(std::unexpected(ClipboardFailure::TimedOut)));
  EXPECT_EQ(silent.requests(), 2);
}

TEST_F(ClipboardX11Test, EachReadIsItsOwnAndOneAskedDuringAnotherReadsAfterIt) {
  clipboard_ = make_x11_clipboard({xvfb_->display, test::scaled(10s)});
  // A holder that keeps the first request until the test lets it go, and has another text by the
  // second.
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::atomic<int> served{0};
  OtherHolder holder(xvfb_->display, [&](Display* dpy, Atom target) -> std::optional<std::pair<Atom, std::string>> {
    if (target != XInternAtom(dpy, "UTF8_STRING", False)) return std::nullopt;
    if (served++ == 0) {
      gate.wait();
      return std::pair{target, std::string("satu")};
    }
    return std::pair{target, std::string("dua")};
  });
  const ClipboardRead first = clipboard_->request_text();
  ASSERT_TRUE(test::eventually([&] { return holder.requests() == 1; }, 10s));
  const ClipboardRead second = clipboard_->request_text();
  EXPECT_NE(first, second);
  go.set_value();
  EXPECT_EQ(answer_to(first), ClipboardAnswer("satu"));
  EXPECT_EQ(answer_to(second), ClipboardAnswer("dua")) << "read anew, after the first";
  EXPECT_EQ(holder.requests(), 2);
}

TEST_F(ClipboardX11Test, AnAnswerNeverTakenIsDroppedByTheNextRead) {
  xclip_in("teks");
  const ClipboardRead given_up = clipboard_->request_text();
  const ClipboardRead next = clipboard_->request_text();
  EXPECT_EQ(answer_to(next), ClipboardAnswer("teks"));
  EXPECT_FALSE(clipboard_->take_answer(given_up));
}

// --- The end of the program: our text goes to the desktop's clipboard manager.

TEST_F(ClipboardX11Test, WithoutAManagerOrWithoutOurTextTheEndWaitsForNothing) {
  EXPECT_EQ(clipboard_->keep_after_exit(), ClipboardHandOver::NothingHeld) << "nothing copied";
  ASSERT_TRUE(clipboard_->set_text("milik kami"));
  // No program owns CLIPBOARD_MANAGER: the answer comes before any wait could begin.
  EXPECT_EQ(clipboard_->keep_after_exit(), ClipboardHandOver::NoManager);
  test::ClipboardManagerStandIn manager(xvfb_->display);
  ASSERT_TRUE(manager.ok());
  xclip_in("milik xclip");
  EXPECT_EQ(clipboard_->keep_after_exit(), ClipboardHandOver::NothingHeld) << "another program's text";
  EXPECT_EQ(manager.save_requests(), 0);
}

TEST_F(ClipboardX11Test, TheManagerKeepsOurTextAfterWeAreGone) {
  using Mode = test::ClipboardManagerStandIn::Mode;
  // A manager that reads the text by itself, and one that reads it inside MULTIPLE.
  for (const auto& [mode, asked] :
       {std::pair{Mode::Saves, "TARGETS UTF8_STRING"}, std::pair{Mode::SavesThroughMultiple, "TARGETS MULTIPLE"}}) {
    auto ours = make_x11_clipboard({xvfb_->display, ANSWER_LIMIT});
    test::ClipboardManagerStandIn manager(xvfb_->display, mode);
    ASSERT_TRUE(manager.ok());
    ASSERT_TRUE(ours->set_text(std::string("disalin — tetap ada \U0001F600 ") + asked));
    EXPECT_EQ(ours->keep_after_exit(), ClipboardHandOver::Saved) << asked;
    EXPECT_EQ(manager.save_requests(), 1);
    EXPECT_EQ(manager.targets_read(), asked);
    ours.reset();  // our connection and window are gone, as at the end of the program
    EXPECT_EQ(xclip_out(), std::string("disalin — tetap ada \U0001F600 ") + asked);
  }
}

TEST_F(ClipboardX11Test, AManagerThatRefusesOrNeverAnswersIsLeftBehind) {
  ASSERT_TRUE(clipboard_->set_text("teks"));
  {
    test::ClipboardManagerStandIn refusing(xvfb_->display, test::ClipboardManagerStandIn::Mode::Refuses);
    ASSERT_TRUE(refusing.ok());
    EXPECT_EQ(clipboard_->keep_after_exit(), ClipboardHandOver::Refused);
  }
  auto again = make_x11_clipboard({xvfb_->display, ANSWER_LIMIT});
  ASSERT_TRUE(again->set_text("teks"));
  test::ClipboardManagerStandIn silent(xvfb_->display, test::ClipboardManagerStandIn::Mode::Silent);
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(again->keep_after_exit(), ClipboardHandOver::TimedOut);
  EXPECT_EQ(silent.save_requests(), 1);
  EXPECT_EQ(xclip_out(), "teks") << "still ours meanwhile";
}

TEST(ClipboardX11, WithoutADisplayNothingCanBeSetAndReadsAreUnavailable) {
  auto clipboard = make_x11_clipboard({std::string(":9999"), 50ms});
  EXPECT_FALSE(clipboard->set_text("x"));
  const ClipboardRead id = clipboard->request_text();
  EXPECT_EQ(clipboard->take_answer(id), ClipboardAnswer(std::unexpected(ClipboardFailure::Unavailable)));
  EXPECT_EQ(clipboard->keep_after_exit(), ClipboardHandOver::NothingHeld);
}

TEST(Latin1, BothWays) {
  EXPECT_EQ(linux_impl::utf8_to_latin1("a\u00e9\u00ff\u0100\U0001F600"), "a\xe9\xff??");
  EXPECT_EQ(linux_impl::latin1_to_utf8("a\xe9\xff"), "a\u00e9\u00ff");
}

}  // namespace
}  // namespace qn::platform
