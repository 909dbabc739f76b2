#pragma once
// A read of the pointer finds the left button as it is at that moment, so a press and its release
// between two reads would never show: a quick click outside the notch, which the notch's window does
// not get, would be lost whenever the overlay's frames come slower than the click. The server also
// tells of every press as it happens, a little later than the reads see the button. Each press
// comes with the serial of the last request the server had handled then, which places it against
// the reads: one before or after a read, one the read before missed.
namespace qn::platform {

class PressesBetweenReads {
 public:
  // A press the server told of, with its event's serial.
  void pressed(unsigned long serial);
  // A read about to go out as request `serial`, which finds the button `held`: whether to report
  // it down. It is down when held, and once for a press since the read before, and once for a press
  // the read before found up again (its release had come first).
  bool read(unsigned long serial, bool held);

 private:
  unsigned long last_read_ = 0;    // the request of the last read
  unsigned long read_before_ = 0;  // and of the one before it
  bool last_down_ = false;         // what the last read reported
  bool pending_ = false;           // a press the next read reports
};

}  // namespace qn::platform
